// The main frame's setup document: File > New, Open..., Open Example, Save and Save As..., Save
// State... and Save State As... (a setup with its run's state, state_file.h), the setup named on
// the command line, and the offer to save unsaved changes before they are lost.
#pragma once
#include <wx/string.h>
#include "Engine/run_state.h"
#include "Files/setup_file.h"

class CompositionPage;
class SimulationPage;
class View3D;
class WorldController;
class wxFrame;

// The window's title without a file, and after a file's name ("salt.cvn - Corvane").
const char* const c_program_title = "Corvane";

class SetupDocument {
public:
    // What the document needs of the window that shows it.
    class Host {
    public:
        virtual void Log(const wxString& line) = 0;
        // A setup was put into the pages and the roster: the next run starts from time 0. With
        // `run_set` its run settings count as Set.
        virtual void SetupShown(bool run_set) = 0;
        virtual void ShowRunStatus() = 0;
        // After SetupShown, a state file's run was put back: the clock, the plots and the view show
        // it, and Start goes on with it.
        virtual void StateShown() = 0;
        // The state Save State writes instead of the controller's whole run: true, with it, while
        // the window shows a past moment of the run.
        virtual bool PastState(RunState&) { return false; }

    protected:
        ~Host() {}
    };
    // The window the document lives in: its title and dialogs, its controller, pages and view.
    struct Parts {
        wxFrame& window;
        WorldController& controller;
        SimulationPage& simulation;
        CompositionPage& composition;
        View3D& view;
        Host& host;
    };

    explicit SetupDocument(const Parts& parts);

    // Opens a setup file into the frame (between runs); a state file also puts its run back, at its
    // saved time with its plots. A file that cannot be used is refused with a message naming it,
    // and the frame keeps what it had. True when opened.
    bool Open(const wxString& path);
    // Starts a new, empty setup with the page's defaults.
    void New();
    // Saves to the current file (Save As... when there is none); a state file stays one, with the
    // run's state as it is now. True when saved.
    bool Save();
    // Asks for a file name and saves there. True when saved.
    bool SaveAs();
    // Saves the setup and the run's state (between runs) to the current state file, asking for one
    // when the document has none; Save State As... always asks. True when saved.
    bool SaveState();
    bool SaveStateAs();
    // Whether the current file is a state file.
    bool HasState() const { return m_has_state; }
    // When the setup has unsaved changes, asks whether to save them first: true to go on (saved,
    // or the user chose not to save), false when the user cancelled or the save failed.
    bool OfferToSave();
    bool IsChanged() const;
    // Keeps the setup but forgets its file, so that Save asks for a new one (an opened example).
    void Detach();

    // The Simulation page's settings as a setup holds them. Throws SetupError with the page's
    // message when a field cannot be used.
    RunSettings PageSettings() const;
    // The setup the frame shows now (roster and page). Throws like PageSettings.
    SetupRecord Current() const;

    // The file the setup was last opened from or saved to ("" for none).
    const wxString& Path() const { return m_path; }
    // Where the shipped examples are: the examples directory beside the program (a build), in its
    // installed data directory (share/corvane/examples beside the program's bin) or in the source
    // tree; "" when there is none.
    static wxString ExamplesDir();
    // The same for a program in `program_dir`.
    static wxString ExamplesDir(const wxString& program_dir);

    // Asks for a file to open or save; "" when cancelled. Tests override them.
    virtual wxString AskOpenPath();
    virtual wxString AskSavePath();
    virtual wxString AskStatePath();
    virtual ~SetupDocument() {}

private:
    void Show(const SetupRecord& s, bool run_set);  // puts a setup into the pages
    void Remember(const SetupRecord& s, const wxString& path, bool has_state = false);
    bool WriteTo(const wxString& path);
    bool WriteStateTo(const wxString& path);

    Parts m_parts;
    SetupRecord m_clean;  // what was last opened or saved
    wxString m_path;
    bool m_has_state = false;  // m_path holds a run's state
};
