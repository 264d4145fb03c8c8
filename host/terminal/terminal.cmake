# A small program that runs the terminal console on a real terminal (a pty
# or a tmux pane) for the tests to drive from outside.
add_executable(terminal_helper ${CMAKE_CURRENT_LIST_DIR}/terminal_helper.cpp)
target_link_libraries(terminal_helper PRIVATE n52host n52core)
