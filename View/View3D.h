// The OpenGL view of the particles: lit spheres per site, mouse rotate / Shift zoom / Alt pan,
// simulated time as bitmap text, axes while dragging, and read-back of the picture for movies.
// Beside these, aids to find one's way (camera.h, view_aids.h): the walls as a wire frame, a colour
// legend, Reset View and Fit Box, wheel zoom and middle-button pan within bounds. Ctrl+click picks
// the particle under the cursor (outlined), and Ctrl+drag pulls it: the view works out which
// particle and which point, and tells its Reacher what to do with them.
#pragma once
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <wx/glcanvas.h>
#include <wx/image.h>
#include "View/camera.h"
#include "View/picking.h"
#include "View/sphere_batch.h"
#include "View/trackball.h"
#include "View/view_aids.h"

class WorldController;

class View3D : public wxGLCanvas {
public:
    struct Colour {
        float r, g, b;
    };
    // Site colours by site name ("Ar", "O", ...); an unknown name is drawn black.
    static std::map<std::string, Colour> atom_colour;

    // Who acts on what the user does to particles in the view (the window's reach tools).
    class Reacher {
    public:
        virtual ~Reacher() {}
        // A Ctrl+click picked `particle`, or nothing (-1: a click on empty space).
        virtual void Picked(int particle) = 0;
        // The picked particle is dragged: pull it towards `target` (angstrom, scene coordinates:
        // on the plane through the particle, facing the camera, under the cursor).
        virtual void PullTo(const double target[3]) = 0;
        // The button was let go.
        virtual void PullEnd() = 0;
    };

    View3D(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style, const wxString& name);
    ~View3D() override;

    // One-time GL state; does nothing while the window cannot take a context yet.
    void InitGL();
    // Builds the spheres of an element kind once.
    void RegisterAtom(int element_id);
    // Recompiles the scene from the controller's visible groups and shows it.
    void ReDraw(const WorldController& c);
    // Recompiles the time text drawn at the lower-left corner, c_time_margin pixels in from both
    // edges (its descenders included).
    void ShowTime(const wxString& text);
    static const int c_time_margin = 6;  // pixels
    // A new image of the displayed picture, canvas-sized and upright; the caller deletes it.
    wxImage* GetGLBuffer();
    // Viewport and projection (camera included) from the client size and the field of view.
    void DoResize();

    // Back to the camera the view starts with: no turn, and the box fitted and centred as Fit Box
    // frames it.
    void ResetView();
    // Aims the camera at the box centre from the distance that shows the whole box, keeping the
    // rotation; the field of view goes back to the start one. Until the camera is moved (wheel,
    // field of view or pan; turning keeps the box in the picture), it stays so framed when the
    // box or the canvas shape changes: a setup with other walls, the window laid out or resized.
    void FitBox();
    // Whether the walls and the legend are drawn (both on at start).
    void ShowBox(bool show);
    void ShowLegend(bool show);
    // The eye's distance from the point it aims at.
    double EyeDistance() const;

    // Picking (picking.h): the particle drawn under window pixel (x, y, from the top left) in the
    // last picture, -1 for none.
    int ParticleAt(double x, double y) const;
    // The outlined particle (-1 none); the outline follows it from the next ReDraw on.
    void SetPicked(int particle);
    int Picked() const { return m_picked; }
    // The line of a pull from the picked particle to `target` (scene coordinates), or none.
    void ShowPull(const double target[3]);
    void HidePull();
    void SetReacher(Reacher* r) { m_reacher = r; }
    // Keys the window takes first while the view has the keyboard (the timeline's steps): the
    // hook gets the key code and modifiers and returns true when it used the key.
    std::function<bool(int key, int modifiers)> m_key_hook;
    void OnKeyDown(wxKeyEvent& e);

    void OnSize(wxSizeEvent& e);
    void OnPaint(wxPaintEvent& e);
    void OnEraseBackground(wxEraseEvent& e);
    void UpMouse(wxMouseEvent& e);
    void OnMouse(wxMouseEvent& e);

    // View state, readable by tests.
    TrackBall m_trackball;
    float m_fovy;              // degrees
    float m_last_x, m_last_y;  // pixels, mouse position at the previous mouse event
    float m_eye[3];
    float m_up[3];
    float m_pan[3];
    unsigned int m_axis_list;
    unsigned int m_font_base;
    unsigned int m_time_list;
    // Each registered kind's spheres, and all visible particles of the last ReDraw as one batch
    // (sphere_batch.h): repaints caused by mouse motion draw the batch again without touching the
    // controller.
    std::map<int, KindSpheres> m_kinds;
    SceneBatch m_scene;
    // The program that traces the spheres (0 where the GL has no shading language: then each
    // sphere is drawn as a tessellated unit sphere, m_unit_sphere, scaled and moved).
    unsigned int m_sphere_program;
    int m_camera_uniform;  // the program's u_camera
    unsigned int m_unit_sphere;
    float m_aspect;
    bool m_dragging;
    // The camera keeps the box fitted (FitBox) until the user moves it.
    bool m_keep_fitted;
    // The walls and the legend of the last ReDraw.
    BoxSize m_box;
    bool m_show_box;
    bool m_show_legend;
    std::vector<LegendEntry> m_legend;
    // The transforms of the last picture, for picking (valid once a picture was drawn).
    ViewTransform m_transform;
    bool m_has_transform;
    // The picked particle: its centre and the radius that holds all its spheres, as last drawn
    // (m_picked_shown false when it was not drawn: hidden group, other roster).
    int m_picked;
    bool m_picked_shown;
    float m_picked_centre[3];
    float m_picked_radius;
    // A Ctrl+drag in progress: the plane the target moves on (through the particle where the drag
    // began, facing the camera), and the pull's target shown as a line.
    bool m_reaching;
    double m_reach_plane[3];
    double m_reach_normal[3];
    bool m_pull_shown;
    double m_pull_target[3];

private:
    void _ObjDraw(const WorldController& c);
    void _Render();
    // Clears and draws the scene into the back buffer (the part of _Render before the swap).
    void _DrawScene();
    unsigned int _AxisDraw();
    void _CompileAtom(int element_id);
    void _CompileTime();
    void _DrawSpheres();
    // The picked particle's outline and the pull's line, over the scene.
    void _DrawReach();
    // Ctrl+click and Ctrl+drag (true when the event was theirs).
    bool _Reach(const wxMouseEvent& e);
    // Wheel zoom and middle-button pan, both kept within camera.h's bounds.
    void _Wheel(const wxMouseEvent& e);
    void _MiddlePan(float dx_pixels, float dy_pixels);
    void _SetEyeDistance(double d);
    // Fit Box's camera for the current box and aspect, without touching GL.
    void _FitCamera();
    void _AddToLegend(int element_id);
    // Makes the context current, running InitGL the first time; false without a window.
    bool MakeCurrent();

    wxGLContext* m_context;
    bool m_gl_ready;
    std::set<int> m_pending_atoms;  // registered before GL was ready
    std::string m_time_text;        // the last ShowTime text, compiled when GL becomes ready
    Reacher* m_reacher;

    wxDECLARE_EVENT_TABLE();
};
