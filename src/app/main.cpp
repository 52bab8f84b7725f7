// The launcher's entry: the application object's start-up hook does the
// whole run and ends the process itself.
#include "app/tarvex_setup_app.h"

namespace {
CTarvexSetupApp theApp;
}

int main() { theApp.InitInstance(); }
