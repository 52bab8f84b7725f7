// The application object: the program's whole run takes place in its
// start-up hook, which ends the process on every path.
#pragma once

class CTarvexSetupApp {
public:
    [[noreturn]] void InitInstance();
};
