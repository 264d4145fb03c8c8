#pragma once

#include "edit/edit_session.h"

// Everything the viewer owns for the whole run, and the devices it talks to.
// Each floor below sees its own part: the disk routines a DiskSession, the
// editing keys an EditSession; the command keys and the main loop all of it.
struct Viewer : EditSession {
    using EditSession::EditSession;
};
