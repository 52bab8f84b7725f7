// The launcher's entry: the application object's start-up hook does the
// whole run and ends the process itself.
#include "app/tarvex_setup_app.h"
#include "tarvex_version.h"

// Tells tarvex that a file is a launcher of this project and which version
// (`tarvex pack --stub` refuses other programs, `tarvex inspect` shows it).
// It is not the record's marker, which the launcher must never hold.
extern "C" const char kTarvexLauncherMark[] = "TarvexSetup launcher mark " TARVEX_VERSION_TEXT;

namespace {
app::CTarvexSetupApp theApp;
}

int main() {
    // Keeps the mark in the image through link-time optimisation and the
    // linker's removal of unused sections.
    asm volatile("" : : "r"(kTarvexLauncherMark));
    theApp.InitInstance();
}
