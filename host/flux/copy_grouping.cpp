#include "host/flux/copy_grouping.h"

#include <algorithm>
#include <unordered_map>

namespace {

std::uint32_t keyOf(const std::array<std::uint8_t, 4>& id) {
    return std::uint32_t{id[0]} << 24 | std::uint32_t{id[1]} << 16 | std::uint32_t{id[2]} << 8 | id[3];
}

// The sectors sorted by angle, to find the one whose ID lies nearest a place.
class SectorsByAngle {
public:
    explicit SectorsByAngle(const std::vector<SectorFields>& sectors) {
        order.reserve(sectors.size());
        for (std::size_t k = 0; k < sectors.size(); ++k) order.push_back({sectors[k].angle, k});
        std::sort(order.begin(), order.end());
    }

    // The sector whose ID lies within sameFieldAngle of angle, the nearest; or none.
    std::optional<std::size_t> near(double angle) const {
        if (order.empty()) return std::nullopt;
        const auto after = std::lower_bound(order.begin(), order.end(), std::pair{angle, std::size_t{0}});
        std::optional<std::size_t> best;
        double bestApart = sameFieldAngle;
        // The neighbours either side, round the index as well.
        const std::size_t at = static_cast<std::size_t>(after - order.begin());
        for (const std::size_t k : {at % order.size(), (at + order.size() - 1) % order.size()}) {
            const double apart = angleApart(order[k].first, angle);
            if (apart <= bestApart) {
                bestApart = apart;
                best = order[k].second;
            }
        }
        return best;
    }

private:
    std::vector<std::pair<double, std::size_t>> order;
};

// Byte by byte, what most of the IDs read; a tie goes to the first read.
std::array<std::uint8_t, 4> mostRead(const std::vector<const FoundId*>& ids) {
    std::array<std::uint8_t, 4> voted{};
    for (std::size_t byte = 0; byte < 4; ++byte) {
        std::array<unsigned, 256> votes{};
        unsigned best = 0;
        for (const FoundId* id : ids) {
            const unsigned count = ++votes[id->id[byte]];
            if (count > best) {
                best = count;
                voted[byte] = id->id[byte];
            }
        }
    }
    return voted;
}

// The cells from an ID mark's field to its data mark's field that most of
// a stream's pairs show; 0 without any.
std::size_t idToData(const FoundFields& fields) {
    std::vector<std::size_t> distances;
    for (const FoundId& id : fields.ids)
        if (id.dataMark) distances.push_back(fields.dataMarks[*id.dataMark].field - id.mark.field);
    if (distances.empty()) return 0;
    std::nth_element(distances.begin(), distances.begin() + static_cast<std::ptrdiff_t>(distances.size() / 2),
                     distances.end());
    return distances[distances.size() / 2];
}

}  // namespace

std::vector<SectorFields> groupCopies(std::span<const StreamFields> streams) {
    std::vector<SectorFields> sectors;
    auto dataOf = [&](const StreamFields& stream, const FoundId& id) -> const FoundMark* {
        return id.dataMark ? &stream.fields.dataMarks[*id.dataMark] : nullptr;
    };

    // IDs read right, by their bytes and by which of that ID a revolution's
    // reading is: the first, the second...
    std::unordered_map<std::uint64_t, unsigned> seenInPass;
    std::unordered_map<std::uint64_t, std::size_t> sectorOf;
    for (unsigned s = 0; s < streams.size(); ++s) {
        const StreamFields& stream = streams[s];
        for (const FoundId& id : stream.fields.ids) {
            if (!id.crcGood) continue;
            const Place place = stream.places.of(id.mark.field);
            const std::uint32_t key = keyOf(id.id);
            const std::uint64_t inPass = std::uint64_t{s} << 56 | std::uint64_t{place.pass} << 32 | key;
            const unsigned occurrence = seenInPass[inPass]++;
            const auto [found, fresh] = sectorOf.try_emplace(std::uint64_t{occurrence} << 32 | key, sectors.size());
            if (fresh) {
                SectorFields sector;
                sector.id = id.id;
                sector.idRead = true;
                sector.angle = place.angle;
                sectors.push_back(std::move(sector));
            }
            sectors[found->second].copies.push_back({s, place.pass, &id, dataOf(stream, id)});
        }
    }

    // IDs read wrong join the sector whose ID lies at their place; the rest
    // are kept in groups of their own, one for each place.
    struct Stray {
        double angle;
        unsigned stream, pass;
        const FoundId* id;
    };
    std::vector<Stray> strays;
    {
        const SectorsByAngle byAngle(sectors);
        for (unsigned s = 0; s < streams.size(); ++s) {
            const StreamFields& stream = streams[s];
            for (const FoundId& id : stream.fields.ids) {
                if (id.crcGood) continue;
                const Place place = stream.places.of(id.mark.field);
                if (const std::optional<std::size_t> near = byAngle.near(place.angle))
                    sectors[*near].copies.push_back({s, place.pass, &id, dataOf(stream, id)});
                else
                    strays.push_back({place.angle, s, place.pass, &id});
            }
        }
    }
    std::sort(strays.begin(), strays.end(), [](const Stray& a, const Stray& b) { return a.angle < b.angle; });
    for (std::size_t first = 0; first < strays.size();) {
        std::size_t end = first + 1;
        while (end < strays.size() && strays[end].angle - strays[first].angle <= sameFieldAngle) ++end;
        SectorFields sector;
        sector.angle = strays[first].angle;
        std::vector<const FoundId*> ids;
        for (std::size_t k = first; k < end; ++k) {
            const Stray& stray = strays[k];
            ids.push_back(stray.id);
            sector.copies.push_back({stray.stream, stray.pass, stray.id, dataOf(streams[stray.stream], *stray.id)});
        }
        sector.id = mostRead(ids);
        sectors.push_back(std::move(sector));
        first = end;
    }

    // A data mark whose ID was not read joins the sector whose ID lies as
    // far before it as IDs lie before their data marks, in a revolution
    // that has no data mark of that sector yet.
    {
        const SectorsByAngle byAngle(sectors);
        for (unsigned s = 0; s < streams.size(); ++s) {
            const StreamFields& stream = streams[s];
            const std::size_t distance = idToData(stream.fields);
            if (distance == 0) continue;
            std::vector<bool> paired(stream.fields.dataMarks.size(), false);
            for (const FoundId& id : stream.fields.ids)
                if (id.dataMark) paired[*id.dataMark] = true;
            for (std::size_t k = 0; k < stream.fields.dataMarks.size(); ++k) {
                const FoundMark& data = stream.fields.dataMarks[k];
                if (paired[k] || data.field < distance || data.field >= stream.cells->repeatStart) continue;
                const Place place = stream.places.of(data.field - distance);
                const std::optional<std::size_t> near = byAngle.near(place.angle);
                if (!near) continue;
                // A field the capture ends within was not read whole.
                const std::size_t size = std::size_t{128} << (sectors[*near].id[3] & 0x07);
                if (data.field + (size + 2) * cellsPerByte > stream.cells->cellCount) continue;
                std::vector<FieldsCopy>& copies = sectors[*near].copies;
                const auto sameRead = [&](const FieldsCopy& copy) { return copy.stream == s && copy.pass == place.pass; };
                if (std::any_of(copies.begin(), copies.end(),
                                [&](const FieldsCopy& copy) { return sameRead(copy) && copy.data != nullptr; }))
                    continue;
                const auto withoutData = std::find_if(copies.begin(), copies.end(), sameRead);
                if (withoutData != copies.end()) withoutData->data = &data;
                else copies.push_back({s, place.pass, nullptr, &data});
            }
        }
    }

    for (SectorFields& sector : sectors)
        std::stable_sort(sector.copies.begin(), sector.copies.end(), [](const FieldsCopy& a, const FieldsCopy& b) {
            return a.pass != b.pass ? a.pass < b.pass : a.stream < b.stream;
        });
    std::stable_sort(sectors.begin(), sectors.end(),
                     [](const SectorFields& a, const SectorFields& b) { return a.angle < b.angle; });
    return sectors;
}
