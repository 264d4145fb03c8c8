# The CP932 glyph tables come from the C library's own converter, generated
# once per build: no iconv call while the screen is drawn.
add_executable(cp932_table_generator ${CMAKE_CURRENT_LIST_DIR}/cp932_table_generator.cpp)
set(cp932Glyphs ${CMAKE_CURRENT_BINARY_DIR}/cp932_glyphs.cpp)
add_custom_command(
  OUTPUT ${cp932Glyphs}
  COMMAND cp932_table_generator ${cp932Glyphs}
  DEPENDS cp932_table_generator
  COMMENT "Generating the CP932 glyph tables"
  VERBATIM)
add_custom_target(cp932_glyphs DEPENDS ${cp932Glyphs})
target_sources(n52host_text PRIVATE ${cp932Glyphs})
add_dependencies(n52host_text cp932_glyphs)
