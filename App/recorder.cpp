/*
 * Records the movie. Toggle sets m_controller.m_recording and the record directory. While
 * recording is on, the run waits at each record point until SavePending draws the view, saves it
 * through SaveFrame, and wakes the run with SetDrawn(true) and CondSignal. SaveFrame writes the
 * PNG, then the frames.csv row, then the trajectory.xyz frame, and stops at the first failure.
 * Release wakes a waiting run without saving a frame.
 */
#include "App/recorder.h"
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>
#include <wx/image.h>
#include <wx/mstream.h>
#include "Engine/world_controller.h"
#include "Files/atomic_file.h"
#include "Files/frame_index.h"
#include "Files/trajectory.h"
#include "Model/units.h"
#include "View/View3D.h"

namespace {

// Encodes the picture as PNG in memory and writes it with the C library, so that a failure (a
// full disk, a removed folder) can name the system's reason.
std::string WritePng(const wxImage& image, const std::string& path) {
    wxMemoryOutputStream png;
    if (!image.IsOk() || !image.SaveFile(png, wxBITMAP_TYPE_PNG)) return path + ": the picture could not be encoded";
    std::vector<char> bytes(png.GetSize());
    png.CopyTo(bytes.data(), bytes.size());
    // errno is cleared so that a failing fopen cannot report a reason left over from an earlier
    // call.
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return CannotWrite(path, errno);
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fwrite's errno is taken before fclose can overwrite it. When the write succeeded, a failing
    // fclose gives the reason instead.
    int err = ok ? 0 : errno;
    // fclose runs even after a failed write, so the file is closed on every path.
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) return CannotWrite(path, err ? err : errno);
    return std::string();
}

} // namespace

int Recorder::s_frame_id = 0;
wxString Recorder::s_dir_curr;

Recorder::Switch Recorder::Toggle(const std::function<bool(wxString&)>& ask, wxString& log) {
    if (m_controller.m_recording) {
        m_controller.m_recording = false;
        m_controller.SetDrawn(false);
        log = "Recording Movie File is stopped\n";
        return c_off;
    }
    wxString path = s_dir_curr;
    if (!ask(path)) {
        log = "Setting Recording Directory Canceled\n";
        return c_cancelled;
    }
    m_controller.m_recording = true;
    // The chooser gives the directory without a trailing "/", and file names are appended
    // directly: "/tmp/m" gives "/tmp/m/0007.png".
    s_dir_curr = path + "/";
    log = "Recording Directory is set : " + s_dir_curr + "\n";
    m_controller.m_record_dir = std::string(s_dir_curr.utf8_str());
    return c_on;
}

wxString Recorder::SaveFrame() const {
    wxImage* image = m_view3d.GetGLBuffer();
    // Frame 7 gives "0007.png"; from 10000 on, the name grows to five digits.
    const wxString file = wxString::Format("%04d", s_frame_id) + ".png";
    const std::string dir = m_controller.m_record_dir;
    const std::string png = dir + std::string(file.utf8_str());
    std::string failure = WritePng(*image, png);
    // The image from GetGLBuffer is owned here and freed once it is written.
    delete image;
    const long long step = m_controller.m_step;
    const double t_ps = EngineToPs(m_controller.Time());
    // Each later file is tried only after the earlier ones succeeded, so the failure names the
    // first file that could not be written.
    if (failure.empty() && !AppendFrameIndex(dir, s_frame_id, std::string(file.utf8_str()), t_ps, long(step)))
        failure = CannotWrite(dir + "frames.csv", errno);
    // The same record point as a trajectory frame, for viewers and analysis tools.
    if (failure.empty() && !AppendXyzFrame(dir + "trajectory.xyz", m_controller, t_ps))
        failure = CannotWrite(dir + "trajectory.xyz", errno);
    // The counter moves on even after a failure, so the next frame does not reuse the number.
    ++s_frame_id;
    return wxString::FromUTF8(failure.c_str());
}

wxString Recorder::SavePending(const wxString& time_text) {
    m_view3d.ShowTime(time_text);
    m_view3d.ReDraw(m_controller);
    const wxString failure = SaveFrame();
    if (!failure.empty()) m_controller.m_recording = false;  // before the release: no further frame
    // SetDrawn(true) comes before the signal, so the woken run sees that its frame is done.
    m_controller.SetDrawn(true);
    m_controller.CondSignal();
    return failure;
}

void Recorder::Release() {
    m_controller.SetDrawn(true);
    m_controller.CondSignal();
}
