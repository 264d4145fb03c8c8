# The CP932 glyph tables come from the C library's own converter, generated
# once per build: no iconv call while the screen is drawn.
add_executable(cp932_table_generator ${CMAKE_CURRENT_LIST_DIR}/tools/cp932_table_generator.cpp)
set(cp932Glyphs ${CMAKE_CURRENT_BINARY_DIR}/cp932_glyphs.cpp)
add_custom_command(
  OUTPUT ${cp932Glyphs}
  COMMAND cp932_table_generator ${cp932Glyphs}
  DEPENDS cp932_table_generator
  COMMENT "Generating the CP932 glyph tables"
  VERBATIM)
# The library is defined a folder up, where this rule is not seen: a target
# here makes the file before the library is compiled.
add_custom_target(cp932_glyphs DEPENDS ${cp932Glyphs})
target_sources(n52host PRIVATE ${cp932Glyphs})
add_dependencies(n52host cp932_glyphs)

# A small program that runs the terminal console on a real terminal (a pty
# or a tmux pane) for the tests to drive from outside.
add_executable(terminal_helper ${CMAKE_CURRENT_LIST_DIR}/tools/terminal_helper.cpp)
target_link_libraries(terminal_helper PRIVATE n52host n52core)

