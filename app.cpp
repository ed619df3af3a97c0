// Process entry point and the application object.
#include <wx/wx.h>

class MyApp : public wxApp {
public:
    bool OnInit() override {
        wxFrame* frame = new wxFrame(nullptr, -1, wxEmptyString, wxDefaultPosition, wxSize(640, 480),
                                     wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
        new wxStaticText(frame, -1, "Corvane is being built: the main window arrives with the application.");
        frame->Show(true);
        return true;
    }
};

wxIMPLEMENT_APP(MyApp);
