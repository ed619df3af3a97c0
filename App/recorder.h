// Movie recording: while it is on, the run waits at every record point until the window has saved
// the view as the next numbered PNG, with its row in frames.csv and its frame in trajectory.xyz.
#pragma once
#include <functional>
#include <wx/string.h>

class View3D;
class WorldController;

class Recorder {
public:
    Recorder(WorldController& controller, View3D& view) : m_controller(controller), m_view3d(view) {}

    enum Switch { c_off, c_on, c_cancelled };
    // Switches recording off, or on in a directory `ask` chooses (it starts at the last one; false
    // when the user cancels). Writes the log line into `log`.
    Switch Toggle(const std::function<bool(wxString&)>& ask, wxString& log);
    // Saves the view as the next frame with its rows in frames.csv and trajectory.xyz. Returns the
    // failure ("PATH: cannot be written (reason)"), empty when every file was written.
    wxString SaveFrame() const;
    // Draws the state the run holds at its record point with `time_text`, saves it as the next
    // frame and releases the run. Only while the run waits for that frame. A frame that cannot be
    // written turns recording off before the release (the run goes on); the failure is returned.
    wxString SavePending(const wxString& time_text);
    // Lets a run that waits for a frame go on without one (the run is being stopped or closed).
    void Release();

    // Number of the next movie image: counts for the life of the process.
    static int s_frame_id;
    // Last chosen movie directory, with a trailing "/"; the chooser opens there.
    static wxString s_dir_curr;

private:
    WorldController& m_controller;
    View3D& m_view3d;
};
