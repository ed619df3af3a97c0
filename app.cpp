// Process entry point and the application object.
#include <wx/wx.h>
#include "Controller/base_controller.h"

class MyApp : public wxApp {
public:
    bool OnInit() override {
        BaseController* frame = new BaseController(nullptr, -1, wxEmptyString, wxDefaultPosition, wxSize(-1, -1),
                                                   wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
        frame->Show(true);
        return true;
    }
};

wxIMPLEMENT_APP(MyApp);
