// A main frame driven as a user drives it, for the GUI test programs: its controls found by id,
// buttons, the Start toggle, the timer's tick and adding a group through the page's form.
#pragma once
#include <gtest/gtest.h>
#include <chrono>
#include <thread>
#include <type_traits>
#include <wx/choice.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/wx.h>
#include "App/base_controller.h"
#include "App/pref_dialog.h"

// A control of the window found by its id, as the user finds it on the screen: the pages keep
// their widgets to themselves.
template <class W>
W* Ctrl(wxWindow* top, int id) {
    W* w = dynamic_cast<W*>(wxWindow::FindWindowById(id, top));
    if (!w) ADD_FAILURE() << "no control of id " << id;
    return w;
}

// Answers a message dialog after checking its exact caption and message, the texts the user reads.
class ExpectMessage : public wxExpectModalBase<wxMessageDialog, ExpectMessage> {
public:
    // answer: the button's id (wxID_OK, wxID_YES, wxID_NO), as ShowModal returns it.
    ExpectMessage(const wxString& caption, const wxString& message, int answer)
        : m_caption(caption), m_message(message), m_answer(answer) {
        Describe(caption + ": " + message);
    }

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ(std::string(dlg->GetCaption().utf8_str()), std::string(m_caption.utf8_str()));
        EXPECT_EQ(std::string(dlg->GetMessage().utf8_str()), std::string(m_message.utf8_str()));
        return m_answer;
    }

private:
    wxString m_caption;
    wxString m_message;
    int m_answer;
};

// One text typed into a field of Preferences and what OK says of it (null: taken).
struct FieldCase {
    const char* text;
    const char* refusal;
};
// Types each case's text into `field` and reads the dialog's fields as OK does: a refused text
// names its reason and its field, a taken one is kept.
inline void ExpectFieldReading(PrefDialog& d, wxTextCtrl* field, std::initializer_list<FieldCase> cases) {
    for (const FieldCase& k : cases) {
        SCOPED_TRACE(k.text);
        field->SetValue(k.text);
        wxString message;
        wxWindow* refused = nullptr;
        EXPECT_EQ(d.ReadFields(message, refused), k.refusal == nullptr);
        if (k.refusal) {
            EXPECT_EQ(std::string(message.utf8_str()), k.refusal);
            EXPECT_EQ(refused, field);
        }
    }
}

// A shown main frame (a BaseController, or a test's own kind of it) whose timer the test ticks
// itself.
template <class Frame>
class FrameDriverOf : public ::testing::Test {
protected:
    void SetUp() override {
        WorldController::ResetCadence();
        if constexpr (std::is_default_constructible<Frame>::value) {
            f = new Frame;
        } else {
            f = new Frame(nullptr, -1, wxEmptyString, wxDefaultPosition, wxSize(-1, -1),
                          wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL);
        }
        f->Show(true);
        f->m_timer.Stop();
        Pump();
    }
    // A run that waits for a movie frame is released before it is stopped.
    void TearDown() override {
        if (f) {
            f->m_controller.SetDrawn(true);
            f->m_controller.CondSignal();
            f->m_controller.Stop();
            delete f;
        }
        Pump();
    }
    void Pump() {
        for (int i = 0; i < 5; ++i) wxTheApp->Yield(true);
    }
    void Click(int id) {
        wxCommandEvent ev(wxEVT_BUTTON, id);
        f->ProcessWindowEvent(ev);
    }
    // The Start toggle pressed (Start) or released (Stop).
    void Toggle(bool pressed) {
        f->m_start_btn->SetValue(pressed);
        wxCommandEvent ev(wxEVT_TOGGLEBUTTON, ID_START);
        ev.SetInt(pressed);
        f->ProcessWindowEvent(ev);
    }
    void Tick() {
        wxTimerEvent ev(f->m_timer);
        f->OnTimer(ev);
    }
    // Adds a group with the page's current distributions.
    void Add(int element, const char* count) {
        Ctrl<wxChoice>(f, ID_ATOM_CHOICE)->SetSelection(element);
        Ctrl<wxTextCtrl>(f, ID_NUM_CTRL)->SetValue(count);
        Click(ID_ADD);
    }
    // Ticks the timer until the run ends by itself (bounded).
    bool TickUntilIdle(double seconds = 60) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (f->m_controller.m_running) {
            if (std::chrono::steady_clock::now() > end) return false;
            Tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        Tick();
        return true;
    }
    // The run length typed and Set.
    void SetLength(const char* ps) {
        Ctrl<wxTextCtrl>(f, ID_TIME_CTRL)->SetValue(ps);
        Click(ID_SET);
    }

    Frame* f = nullptr;
};

typedef FrameDriverOf<BaseController> FrameDriver;
