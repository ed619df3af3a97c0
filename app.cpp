// Process entry point: the window, or, with a batch option, a run without any display.
#include <iostream>
#include "Files/batch_run.h"
#ifdef CORVANE_WINDOW
#include <wx/wx.h>
#include "App/base_controller.h"

class MyApp : public wxApp {
public:
    bool OnInit() override {
        BaseController* frame = new BaseController(nullptr, -1, wxEmptyString, wxDefaultPosition, wxSize(-1, -1),
                                                   wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
        frame->Show(true);
        // `corvane SETUP` opens the setup; a file that cannot be used is reported and the window
        // starts empty.
        if (argc > 1) frame->OpenSetup(argv[1]);
        return true;
    }
};

wxIMPLEMENT_APP_NO_MAIN(MyApp);
#endif

int main(int argc, char** argv) {
    // Options select the batch mode (or its help), which needs no display; the toolkit is not
    // started for it.
    if (IsBatchCommandLine(argc, argv)) return BatchMain(argc, argv);
#ifdef CORVANE_WINDOW
    wxApp::SetInstance(new MyApp);
    return wxEntry(argc, argv);
#else
    std::cerr << "corvane: built without the window; run a setup with --run SETUP (see --help)\n";
    return 1;
#endif
}
