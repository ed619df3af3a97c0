#include "View/View3D.h"
#include <cmath>
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <GL/freeglut.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <wx/dcclient.h>
#include "Engine/world_controller.h"
#include "Model/atoms.h"
#include "View/gl_release.h"
#include "View/view_aids.h"

std::map<std::string, View3D::Colour> View3D::atom_colour;

wxBEGIN_EVENT_TABLE(View3D, wxGLCanvas)
    EVT_SIZE(View3D::OnSize)
    EVT_PAINT(View3D::OnPaint)
    EVT_ERASE_BACKGROUND(View3D::OnEraseBackground)
    EVT_LEFT_UP(View3D::UpMouse)
    EVT_MOUSE_EVENTS(View3D::OnMouse)
    EVT_KEY_DOWN(View3D::OnKeyDown)
wxEND_EVENT_TABLE()

namespace {

struct NamedColour {
    const char* name;
    View3D::Colour colour;
};

// Site colours, by site name. Each kind keeps its character, and every two kinds differ in hue
// enough to be told apart on a shaded sphere: argon, once a dark red next to oxygen's red, is a
// rose.
const NamedColour ac[8] = {
    {"He", {0.6f, 0.8f, 0.0f}},
    {"Ne", {1.0f, 0.0f, 1.0f}},
    {"Ar", {0.85f, 0.4f, 0.55f}},
    {"Kr", {0.0f, 1.0f, 1.0f}},
    {"Na", {0.93359375f, 0.50390625f, 0.05859375f}},
    {"Cl", {0.3f, 0.4f, 0.9f}},
    {"H", {0.0f, 1.0f, 0.2f}},
    {"O", {1.0f, 0.1f, 0.0f}},
};

// An explicit visual: without an attribute list the toolkit may pick one without a depth buffer,
// and the depth test would then let later spheres paint over nearer ones.
const int c_gl_attributes[] = {WX_GL_RGBA, WX_GL_DOUBLEBUFFER, WX_GL_DEPTH_SIZE, 16, 0};

// Rows of the time font (GLUT's 24-pixel Times Roman) below its baseline, in its deepest ASCII
// glyphs.
const int c_time_font_descent = 5;


// freeglut refuses its font calls (and ends the process) until glutInit has run. The program
// has no GLUT window of its own, so it is initialised once, with a made-up command line, right
// before the first font is compiled.
void EnsureGlut() {
    static bool s_glut_ready = false;
    if (s_glut_ready) return;
    static char s_name[] = "corvane";
    static char* s_argv[] = {s_name, nullptr};
    int argc = 1;
    glutInit(&argc, s_argv);
    s_glut_ready = true;
}

// One arrow along +z from the origin: shaft of radius 1 up to 40, cone of base radius 3 up to 50.
void Arrow() {
    GLUquadric* q = gluNewQuadric();
    gluCylinder(q, 1.0, 1.0, 40.0, 12, 12);
    gluDeleteQuadric(q);
    glPushMatrix();
    glTranslatef(0.0f, 0.0f, 40.0f);
    q = gluNewQuadric();
    gluCylinder(q, 3.0, 0.0, 10.0, 12, 12);
    gluDeleteQuadric(q);
    glPopMatrix();
}

// Traces each particle's sphere inside the square drawn for it (sphere_batch.h). The square lies
// in the plane through the centre facing +z in the space after the model-view matrix, where the
// camera sits at u_camera (the camera itself lives in the projection matrix) and looks at the
// origin; it is made just large enough to hold the sphere's outline as seen from the camera.
// The colour is what the fixed-function light of the rest of the scene gives a sphere's surface:
// the model's ambient light plus light 0's diffuse light from its direction, both times the
// site's colour; the depth is the surface's, so spheres cut each other as solid spheres do.
// What the two stages share, in front of each stage's own text.
const char* const c_sphere_interface = R"(#version 120
uniform vec3 u_camera;
varying vec3 v_centre;
varying vec3 v_point;
varying float v_radius;
varying vec3 v_colour;
)";

const char* const c_sphere_vertex_shader = R"(void main() {
    vec4 c = gl_ModelViewMatrix * gl_Vertex;
    v_centre = c.xyz / c.w;
    v_radius = gl_MultiTexCoord0.z;
    v_colour = gl_Color.rgb;
    vec3 to = v_centre - u_camera;
    float d = max(length(to), 1.001 * v_radius);
    // Angle of the outline's cone about its axis, and of the axis off the plane's normal.
    float alpha = asin(v_radius / d);
    float theta = acos(clamp(abs(to.z) / d, 0.0, 1.0));
    float h = abs(to.z);
    float outward = h * (tan(min(theta + alpha, 1.5)) - tan(theta));
    float across = h * tan(alpha) / max(cos(theta), 0.07);
    float half_size = 1.02 * max(outward, across) + 0.001;
    v_point = v_centre + vec3(gl_MultiTexCoord0.xy * half_size, 0.0);
    gl_Position = gl_ProjectionMatrix * vec4(v_point, 1.0);
}
)";

const char* const c_sphere_fragment_shader = R"(void main() {
    vec3 dir = normalize(v_point - u_camera);
    vec3 oc = u_camera - v_centre;
    float b = dot(oc, dir);
    // From the centre to the ray's point nearest to it. The sphere is small against the camera
    // distance: b * b - (dot(oc, oc) - r * r) would lose the radius to cancellation (normals a
    // per cent too long, spheres off the axis lit brighter than light allows).
    vec3 q = oc - b * dir;
    float h = v_radius * v_radius - dot(q, q);
    if (h < 0.0) discard;
    vec3 from_centre = q - sqrt(h) * dir;
    vec3 hit = v_centre + from_centre;
    vec3 n = from_centre / v_radius;
    vec3 l = normalize(gl_LightSource[0].position.xyz);
    vec3 lit = gl_LightModel.ambient.rgb + gl_LightSource[0].diffuse.rgb * max(dot(n, l), 0.0);
    gl_FragColor = vec4(min(v_colour * lit, vec3(1.0)), 1.0);
    vec4 clip = gl_ProjectionMatrix * vec4(hit, 1.0);
    gl_FragDepth = 0.5 * (gl_DepthRange.diff * clip.z / clip.w + gl_DepthRange.near + gl_DepthRange.far);
}
)";

// One stage of the sphere program: the shared interface, then the stage's own text.
GLuint CompileShader(GLenum kind, const char* source) {
    const GLuint s = glCreateShader(kind);
    if (s == 0) return 0;
    const char* texts[2] = {c_sphere_interface, source};
    glShaderSource(s, 2, texts, nullptr);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        glDeleteShader(s);
        return 0;
    }
    return s;
}

// The sphere program, or 0 when this GL cannot build it (no shading language 1.20).
GLuint BuildSphereProgram() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!version || std::atof(version) < 2.0) return 0;
    const GLuint vs = CompileShader(GL_VERTEX_SHADER, c_sphere_vertex_shader);
    const GLuint fs = CompileShader(GL_FRAGMENT_SHADER, c_sphere_fragment_shader);
    GLuint program = 0;
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    if (vs) glDeleteShader(vs);
    if (fs) glDeleteShader(fs);
    return program;
}

} // namespace

View3D::View3D(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size, long style, const wxString& name)
    : wxGLCanvas(parent, id, c_gl_attributes, pos, size, style | wxFULL_REPAINT_ON_RESIZE, name, wxNullPalette),
      m_trackball(),
      m_fovy(c_start_fovy),
      m_last_x(0.0f),
      m_last_y(0.0f),
      m_eye{0.0f, 0.0f, c_start_eye_distance},
      m_up{0.0f, 1.0f, 0.0f},
      m_pan{0.0f, 0.0f, 0.0f},
      m_axis_list(0),
      m_font_base(0),
      m_time_list(0),
      m_sphere_program(0),
      m_camera_uniform(-1),
      m_unit_sphere(0),
      m_aspect(size.y > 0 ? float(size.x) / float(size.y) : 1.0f),
      m_dragging(false),
      m_keep_fitted(true),
      m_box(),
      m_show_box(true),
      m_show_legend(true),
      m_transform(),
      m_has_transform(false),
      m_picked(-1),
      m_picked_shown(false),
      m_picked_centre{0, 0, 0},
      m_picked_radius(0),
      m_reaching(false),
      m_reach_plane{0, 0, 0},
      m_reach_normal{0, 0, 1},
      m_pull_shown(false),
      m_pull_target{0, 0, 0},
      m_context(nullptr),
      m_gl_ready(false),
      m_reacher(nullptr) {
    m_context = new wxGLContext(this);
    _FitCamera();
    DoResize();
    InitGL();
}

// The display lists die with the context. GLX destroys a context that is still current only when
// it stops being current, so the context is released first (GUI thread only: whatever context is
// current here belongs to a view, and each view makes its own current before drawing).
View3D::~View3D() {
    ReleaseCurrentGLContext();
    delete m_context;
}

bool View3D::MakeCurrent() {
    if (!m_context || !m_context->IsOK() || GetXWindow() == 0) return false;
    if (!m_context->SetCurrent(*this)) return false;
    if (!m_gl_ready) InitGL();
    return m_gl_ready;
}

void View3D::InitGL() {
    if (m_gl_ready) return;
    if (!m_context || !m_context->IsOK() || GetXWindow() == 0 || !m_context->SetCurrent(*this)) return;
    m_gl_ready = true;

    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.1f, 4.0f);
    glEnable(GL_DITHER);
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    glHint(GL_POLYGON_SMOOTH_HINT, GL_FASTEST);

    // A directional light along +z, fixed to the viewer: set while the model-view is the identity
    // (the camera lives in the projection matrix).
    static const GLfloat light0_pos[4] = {0.0f, 0.0f, 10.0f, 0.0f};
    static const GLfloat light0_color[4] = {0.9f, 0.9f, 0.9f, 1.0f};
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, light0_pos);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, light0_color);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHTING);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glEnable(GL_COLOR_MATERIAL);

    m_axis_list = _AxisDraw();

    EnsureGlut();
    m_font_base = glGenLists(128);
    for (int c = 0; c < 128; ++c) {
        glNewList(m_font_base + c, GL_COMPILE);
        glColor3f(1.0f, 1.0f, 1.0f);
        glutBitmapCharacter(GLUT_BITMAP_TIMES_ROMAN_24, c);
        glEndList();
    }
    glListBase(m_font_base);

    m_time_list = glGenLists(1);
    for (const NamedColour& e : ac) atom_colour[e.name] = e.colour;
    m_sphere_program = BuildSphereProgram();
    if (m_sphere_program) m_camera_uniform = glGetUniformLocation(m_sphere_program, "u_camera");
    m_unit_sphere = glGenLists(1);
    GLUquadric* q = gluNewQuadric();
    glNewList(m_unit_sphere, GL_COMPILE);
    gluSphere(q, 1.0, 16, 16);
    glEndList();
    gluDeleteQuadric(q);

    // What was asked for before the window could take a context.
    for (int id : m_pending_atoms) _CompileAtom(id);
    m_pending_atoms.clear();
    if (!m_time_text.empty()) _CompileTime();
}

unsigned int View3D::_AxisDraw() {
    const GLuint list = glGenLists(1);
    glNewList(list, GL_COMPILE);
    glPushAttrib(GL_CURRENT_BIT);
    glColor3f(0.0f, 0.0f, 1.0f);  // z
    Arrow();
    glPushMatrix();
    glRotatef(90.0f, 0.0f, 1.0f, 0.0f);  // x
    glColor3f(1.0f, 0.0f, 0.0f);
    Arrow();
    glPopMatrix();
    glPushMatrix();
    glRotatef(-90.0f, 1.0f, 0.0f, 0.0f);  // y
    glColor3f(0.0f, 1.0f, 0.0f);
    Arrow();
    glPopMatrix();
    glPopAttrib();
    glEndList();
    return list;
}

void View3D::DoResize() {
    if (!MakeCurrent()) return;
    int w = 0, h = 0;
    GetClientSize(&w, &h);
    if (w <= 0 || h <= 0) return;  // collapsed window: keep the last projection
    m_aspect = float(w) / float(h);
    if (m_keep_fitted) _FitCamera();
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // The planes follow the eye distance (100 and 1000 at the start distance).
    double near_plane = 0, far_plane = 0;
    ClipPlanes(EyeDistance(), m_box, near_plane, far_plane);
    gluPerspective(m_fovy, m_aspect, near_plane, far_plane);
    gluLookAt(m_eye[0], m_eye[1], m_eye[2], 0.0, 0.0, 0.0, m_up[0], m_up[1], m_up[2]);
    glMatrixMode(GL_MODELVIEW);
}

void View3D::RegisterAtom(int id) {
    if (m_kinds.count(id) || m_pending_atoms.count(id)) return;
    Element::GetElementInstance(id);  // an id outside the table fails here, not later
    if (!MakeCurrent()) {
        m_pending_atoms.insert(id);
        return;
    }
    _CompileAtom(id);
}

// A kind's spheres in its body frame with their colours (the colour table is filled with the GL
// state, hence the wait for GL).
void View3D::_CompileAtom(int id) {
    H::smart_ptr<Element> e = Element::GetElementInstance(id);
    KindSpheres& spheres = m_kinds[id];
    for (int s = 0; s < e->get_num_site(); ++s) {
        const H::Hvec3D<float> p = e->get_num_site() > 1 ? e->get_site(s) : H::Hvec3D<float>();
        const Colour& c = atom_colour[e->get_atom_name(s)];
        spheres.push_back(SiteSphere{p.x, p.y, p.z, e->get_radius(s), {c.r, c.g, c.b}});
    }
}

void View3D::ReDraw(const WorldController& c) {
    if (!MakeCurrent()) return;
    _ObjDraw(c);
    _Render();
}

// Particles of group g follow those of groups 0 .. g-1; a hidden group still advances the index.
// Only fills the batch: the render that follows draws it.
void View3D::_ObjDraw(const WorldController& c) {
    m_scene.Clear();
    m_legend.clear();
    m_picked_shown = false;
    const BoxSize box{c.m_box_x, c.m_box_y, c.m_box_z};
    if (box.x != m_box.x || box.y != m_box.y || box.z != m_box.z) {
        m_box = box;
        DoResize();  // the far plane reaches as far as the box does
    }
    // Stale arrays (roster changed, particles not rebuilt) must not be read past their end.
    const int n = std::min(c.GetNumParticles(), int(c.m_x.size()));
    int k = 0;
    for (const ParticleGroup& g : c.m_groups) {
        const int count = std::max(g.count, 0);
        const int first = k;
        k += count;
        if (!g.visible || count == 0 || first >= n) continue;
        const auto it = m_kinds.find(c.GetId(first));
        // An element kind that was never registered draws nothing.
        if (it == m_kinds.end()) continue;
        const KindSpheres& kind = it->second;
        _AddToLegend(c.GetId(first));
        for (int i = first; i < first + count && i < n; ++i) {
            H::Hvec3D<float> p;
            c.GetLocation(i, p);
            // A run that blew up stops itself, but the view may read the step that did.
            if (!(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) continue;
            if (c.IsMolecule(i)) {
                float m[4][4];
                c.GetglMultMatrix(i, m);
                m_scene.Append(kind, p.x, p.y, p.z, m, i);
            } else {
                m_scene.Append(kind, p.x, p.y, p.z, nullptr, i);
            }
            if (i == m_picked) {
                m_picked_shown = true;
                m_picked_centre[0] = p.x;
                m_picked_centre[1] = p.y;
                m_picked_centre[2] = p.z;
                // Turning a molecule keeps each site's distance from the centre.
                m_picked_radius = 0;
                for (const SiteSphere& s : kind)
                    m_picked_radius = std::max(m_picked_radius, std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z) + s.radius);
            }
        }
    }
}

// One line per kind shown, and for a molecule one per site colour: "H2O (O)", "H2O (H)". The
// colours are those the kind's spheres were compiled with.
void View3D::_AddToLegend(int id) {
    H::smart_ptr<Element> e = Element::GetElementInstance(id);
    const std::string kind = e->get_element_name();
    const KindSpheres& spheres = m_kinds[id];
    for (int s = 0; s < e->get_num_site() && s < int(spheres.size()); ++s) {
        const std::string name = e->get_num_site() > 1 ? kind + " (" + e->get_atom_name(s) + ")" : kind;
        bool known = false;
        for (const LegendEntry& l : m_legend) known = known || l.name == name;
        if (known) continue;
        LegendEntry entry;
        entry.name = name;
        for (int ch = 0; ch < 3; ++ch) entry.rgb[ch] = spheres[size_t(s)].rgb[ch];
        m_legend.push_back(entry);
    }
}

void View3D::ShowTime(const wxString& text) {
    // The font has lists for character codes 0 to 127 only; a byte beyond would call whatever
    // list follows the font (the time list itself among them).
    const wxScopedCharBuffer bytes = text.utf8_str();
    m_time_text.assign(bytes.data(), bytes.length());
    for (char& ch : m_time_text)
        if (static_cast<unsigned char>(ch) > 127) ch = '?';
    if (!MakeCurrent()) return;
    _CompileTime();
}

// The text's baseline is placed in window pixels, clear of the lower-left corner by the margin
// plus the font's deepest descent, so that "p", "(" or "_" are drawn whole in every picture and
// movie frame; window coordinates hold whatever the canvas size and the camera. The raster
// colour is taken from the current colour when the position is set. Saving the current attributes
// around every use puts the raster position back after the characters have advanced it.
void View3D::_CompileTime() {
    glPushAttrib(GL_CURRENT_BIT);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glNewList(m_time_list, GL_COMPILE_AND_EXECUTE);
    glColor3f(1.0f, 1.0f, 1.0f);
    glWindowPos2i(c_time_margin, c_time_margin + c_time_font_descent);
    glDisable(GL_LIGHTING);
    glCallLists(GLsizei(m_time_text.size()), GL_UNSIGNED_BYTE, m_time_text.data());
    glEnable(GL_LIGHTING);
    glEndList();
    glPopMatrix();
    glPopAttrib();
    glFlush();
}

void View3D::_Render() {
    if (!MakeCurrent()) return;
    _DrawScene();
    glFlush();
    SwapBuffers();
}

void View3D::_DrawSpheres() {
    const size_t n = m_scene.Spheres();
    if (n == 0) return;
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT);
    if (m_sphere_program) {
        glUseProgram(m_sphere_program);
        glUniform3f(m_camera_uniform, m_eye[0], m_eye[1], m_eye[2]);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, m_scene.centre.data());
        glColorPointer(3, GL_FLOAT, 0, m_scene.rgb.data());
        glTexCoordPointer(3, GL_FLOAT, 0, m_scene.corner.data());
        glDrawArrays(GL_QUADS, 0, GLsizei(4 * n));
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        glUseProgram(0);
    } else {
        glEnable(GL_RESCALE_NORMAL);
        for (size_t i = 0; i < n; ++i) {
            const float* c = &m_scene.centre[12 * i];
            const float* rgb = &m_scene.rgb[12 * i];
            const float r = m_scene.corner[12 * i + 2];
            glColor3f(rgb[0], rgb[1], rgb[2]);
            glPushMatrix();
            glTranslatef(c[0], c[1], c[2]);
            glScalef(r, r, r);
            glCallList(m_unit_sphere);
            glPopMatrix();
        }
    }
    glPopAttrib();
}

// The outline is a ring in the plane facing the camera, a little wider than the particle, drawn
// over everything (no depth test) so that a particle behind others can still be followed; the
// pull's line runs from the particle's centre to the target, with a small ring at the target.
void View3D::_DrawReach() {
    if (!m_picked_shown) return;
    glPushAttrib(GL_CURRENT_BIT | GL_ENABLE_BIT | GL_LINE_BIT);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(2.0f);
    // Rings are drawn in eye space (the model-view's output), where the camera looks along -z.
    auto ring = [this](const double at[3], double radius) {
        const double* m = m_transform.modelview;
        double e[3];
        for (int r = 0; r < 3; ++r) e[r] = m[r] * at[0] + m[4 + r] * at[1] + m[8 + r] * at[2] + m[12 + r];
        glPushMatrix();
        glLoadIdentity();
        glBegin(GL_LINE_LOOP);
        const int c_segments = 48;
        for (int k = 0; k < c_segments; ++k) {
            const double a = 2 * 3.14159265358979323846 * k / c_segments;
            glVertex3d(e[0] + radius * std::cos(a), e[1] + radius * std::sin(a), e[2]);
        }
        glEnd();
        glPopMatrix();
    };
    const double centre[3] = {m_picked_centre[0], m_picked_centre[1], m_picked_centre[2]};
    glColor3f(1.0f, 0.9f, 0.1f);
    ring(centre, 1.25 * m_picked_radius + 0.3);
    if (m_pull_shown) {
        glColor3f(1.0f, 1.0f, 1.0f);
        glBegin(GL_LINES);
        glVertex3dv(centre);
        glVertex3dv(m_pull_target);
        glEnd();
        ring(m_pull_target, 0.5);
    }
    glPopAttrib();
}

int View3D::ParticleAt(double x, double y) const {
    return m_has_transform ? m_scene.ParticleAt(m_transform, x, y) : -1;
}

void View3D::SetPicked(int particle) {
    m_picked = particle < 0 ? -1 : particle;
    if (m_picked < 0) {
        m_picked_shown = false;
        m_pull_shown = false;
    }
    Refresh(false);
}

void View3D::ShowPull(const double target[3]) {
    for (int a = 0; a < 3; ++a) m_pull_target[a] = target[a];
    m_pull_shown = true;
    Refresh(false);
}

void View3D::HidePull() {
    m_pull_shown = false;
    Refresh(false);
}

// Ctrl+click picks (or, on empty space, unpicks); Ctrl+drag of a picked particle moves the pull's
// target over the plane through the particle facing the camera. A drag that began so stays a pull
// until the button is let go, with or without Ctrl.
bool View3D::_Reach(const wxMouseEvent& e) {
    if (e.LeftDown() && e.ControlDown()) {
        const int hit = ParticleAt(e.GetX(), e.GetY());
        m_picked = hit;
        m_picked_shown = false;
        m_pull_shown = false;
        m_reaching = false;
        // The plane of the drag goes through the particle's first sphere as the clicked picture
        // shows it (an atom's centre; water's oxygen, a few hundredths of an angstrom off its
        // centre of mass).
        if (hit >= 0) {
            for (size_t k = 0; k < m_scene.particle.size(); ++k)
                if (m_scene.particle[k] == hit) {
                    for (int a = 0; a < 3; ++a) m_reach_plane[a] = m_scene.centre[12 * k + size_t(a)];
                    break;
                }
            m_reaching = true;
            ViewDirection(m_transform, m_reach_normal);
        }
        if (m_reacher) m_reacher->Picked(hit);
        Refresh(false);
        return true;
    }
    if (m_reaching && e.Dragging() && e.LeftIsDown()) {
        Ray ray;
        double target[3];
        if (RayThrough(m_transform, e.GetX(), e.GetY(), ray) &&
            OnFacingPlane(ray, m_reach_plane, m_reach_normal, target)) {
            ShowPull(target);
            if (m_reacher) m_reacher->PullTo(target);
        }
        return true;
    }
    return false;
}

void View3D::_DrawScene() {
    glMatrixMode(GL_MODELVIEW);
    glClearColor(0.1f, 0.1f, 0.1f, 0.1f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
    float r[4][4];
    m_trackball.m_quat.build_rotmatrix(r);
    glMultMatrixf(&r[0][0]);
    glTranslatef(m_pan[0], m_pan[1], m_pan[2]);
    // What picking needs to cast the ray of a click through this picture.
    glGetDoublev(GL_MODELVIEW_MATRIX, m_transform.modelview);
    glGetDoublev(GL_PROJECTION_MATRIX, m_transform.projection);
    glGetIntegerv(GL_VIEWPORT, m_transform.viewport);
    m_has_transform = true;
    glPushAttrib(GL_CURRENT_BIT);
    glPushMatrix();
    _DrawSpheres();
    _DrawReach();
    if (m_show_box) DrawBoxFrame(m_box);
    glCallList(m_time_list);
    if (m_dragging) glCallList(m_axis_list);
    glPopMatrix();
    glPopAttrib();
    int w = 0, h = 0;
    GetClientSize(&w, &h);
    if (m_show_legend) DrawLegend(m_legend, w, h);
}

void View3D::ResetView() {
    m_trackball = TrackBall();
    FitBox();
}

void View3D::FitBox() {
    m_keep_fitted = true;
    _FitCamera();
    DoResize();
    Refresh(false);
}

// The eye stays on +z (the trackball turns the scene, not the camera), so the fit distance holds
// for any turn.
void View3D::_FitCamera() {
    m_fovy = c_start_fovy;
    m_pan[0] = -0.5f * m_box.x;
    m_pan[1] = -0.5f * m_box.y;
    m_pan[2] = -0.5f * m_box.z;
    m_eye[0] = 0.0f;
    m_eye[1] = 0.0f;
    m_eye[2] = float(FitDistance(m_box, m_fovy, m_aspect));
}

void View3D::ShowBox(bool show) {
    m_show_box = show;
    Refresh(false);
}

void View3D::ShowLegend(bool show) {
    m_show_legend = show;
    Refresh(false);
}

double View3D::EyeDistance() const {
    return std::sqrt(double(m_eye[0]) * m_eye[0] + double(m_eye[1]) * m_eye[1] + double(m_eye[2]) * m_eye[2]);
}

// Moves the eye along its line to the aim point.
void View3D::_SetEyeDistance(double d) {
    const double now = EyeDistance();
    for (int a = 0; a < 3; ++a) m_eye[a] = float(now > 0 ? m_eye[a] * d / now : (a == 2 ? d : 0.0));
    DoResize();
    Refresh(false);
}

void View3D::_Wheel(const wxMouseEvent& e) {
    m_keep_fitted = false;
    const int delta = e.GetWheelDelta() > 0 ? e.GetWheelDelta() : 120;
    const double notches = double(e.GetWheelRotation()) / delta;
    _SetEyeDistance(WheelDistance(EyeDistance(), notches, ZoomLimits(m_box, m_fovy, m_aspect)));
}

// The plane through the aim point follows the mouse: one pixel is the height of that plane's
// visible part over the window height. The screen directions are mapped back through the scene
// rotation (its transpose), as the Alt pan does.
void View3D::_MiddlePan(float dx_pixels, float dy_pixels) {
    int w = 0, h = 0;
    GetClientSize(&w, &h);
    if (h <= 0) return;
    m_keep_fitted = false;
    const double per_pixel = 2 * EyeDistance() * std::tan(UsableFovy(m_fovy) * 3.14159265358979323846 / 360) / h;
    const float dx = float(dx_pixels * per_pixel), dy = float(-dy_pixels * per_pixel);
    float r[4][4];
    m_trackball.m_quat.build_rotmatrix(r);
    const float* M = &r[0][0];
    m_pan[0] += M[0] * dx + M[1] * dy;
    m_pan[1] += M[4] * dx + M[5] * dy;
    m_pan[2] += M[8] * dx + M[9] * dy;
    ClampPan(m_pan, m_box);
}

void View3D::OnSize(wxSizeEvent& e) {
    e.Skip();  // the canvas base keeps its own drawable in step
    DoResize();
}

void View3D::OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);  // the toolkit requires one in every paint handler
    if (!MakeCurrent()) return;
    DoResize();
    _Render();
}

// Nothing: the whole canvas is repainted by GL, and erasing first would flicker.
void View3D::OnEraseBackground(wxEraseEvent&) {}

void View3D::UpMouse(wxMouseEvent&) {
    m_dragging = false;
    if (m_reaching) {
        m_reaching = false;
        m_pull_shown = false;
        if (m_reacher) m_reacher->PullEnd();
    }
    _Render();
}

void View3D::OnKeyDown(wxKeyEvent& e) {
    if (m_key_hook && m_key_hook(e.GetKeyCode(), e.GetModifiers())) return;
    e.Skip();
}

void View3D::OnMouse(wxMouseEvent& e) {
    const float x = float(e.GetX());
    const float y = float(e.GetY());
    // A click gives the view the keyboard, so that Home resets it rather than moving a field's
    // cursor.
    if (e.ButtonDown()) SetFocus();
    if (e.GetEventType() == wxEVT_MOUSEWHEEL && e.GetWheelAxis() == wxMOUSE_WHEEL_VERTICAL) _Wheel(e);
    if (_Reach(e)) {
        // A pick or a pull: the camera stays where it is.
    } else if (e.Dragging()) {
        m_dragging = true;
        int w = 0, h = 0;
        GetClientSize(&w, &h);
        if (w > 0 && h > 0) {
            if (e.ShiftDown()) {
                // Zoom: 100 degrees per window height, dragging down widens the view.
                m_keep_fitted = false;
                m_fovy = float(m_fovy + ((h - 2.0 * m_last_y) - (h - 2.0 * y)) * 50.0 / h);
            } else if (e.AltDown()) {
                // Pan: the screen displacement mapped back through the scene rotation (the
                // transpose of the model-view's rotation), so the scene follows the mouse.
                m_keep_fitted = false;
                if (MakeCurrent()) {
                    GLfloat M[16];
                    glGetFloatv(GL_MODELVIEW_MATRIX, M);
                    const float dx = (x - m_last_x) * 0.3f;
                    const float dy = (y - m_last_y) * -0.3f;
                    m_pan[0] += M[0] * dx + M[1] * dy;
                    m_pan[1] += M[4] * dx + M[5] * dy;
                    m_pan[2] += M[8] * dx + M[9] * dy;
                }
            } else if (e.MiddleIsDown() && !e.LeftIsDown()) {
                _MiddlePan(x - m_last_x, y - m_last_y);
            } else {
                m_trackball.track(float((2.0 * m_last_x - w) / w), float((h - 2.0 * m_last_y) / h),
                                  float((2.0 * x - w) / w), float((h - 2.0 * y) / h));
            }
            Refresh(false);
        }
    }
    m_last_x = x;
    m_last_y = y;
}

wxImage* View3D::GetGLBuffer() {
    int w = 0, h = 0;
    GetClientSize(&w, &h);
    if (w <= 0 || h <= 0) return new wxImage();
    // wxImage takes ownership of malloc'ed data.
    unsigned char* data = static_cast<unsigned char*>(std::malloc(size_t(w) * size_t(h) * 3));
    if (MakeCurrent()) {
        // The picture is drawn again into the back buffer and read from there. The front buffer
        // is not reliable: software GL keeps no copy of a swapped frame there, and where another
        // window covers the canvas its pixels are undefined. The back buffer holds exactly what
        // _Render shows, from the same lists and view state.
        _DrawScene();
        glFinish();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, w, h, GL_RGB, GL_UNSIGNED_BYTE, data);
    } else {
        std::memset(data, 0, size_t(w) * size_t(h) * 3);
    }
    wxImage* image = new wxImage(w, h, data, false);
    // GL rows run bottom-up, image rows top-down.
    *image = image->Mirror(false);
    return image;
}
