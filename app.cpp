// Process entry point: the window, or, with a batch option, a run without any display.
#include <wx/wx.h>
#include "Controller/base_controller.h"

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

wxIMPLEMENT_APP(MyApp);
