#pragma once

#include "host/drive/floppy_controller.h"

// A controller that hands every command to one the test keeps, so that the
// model can be looked at after the drive that owned this is gone.
class BorrowedFloppyController : public FloppyController {
public:
    explicit BorrowedFloppyController(FloppyController& controller) : controller(controller) {}
    int rawCommand(FloppyCommand& command) override { return controller.rawCommand(command); }
    int resetController() override { return controller.resetController(); }

private:
    FloppyController& controller;
};
