// The composition page ("Physical val."): the kind and number of a group, its location and
// velocity distributions with their forms, Add / Change / Delete, and the list of groups in
// roster order, whose check boxes show or hide a group in the 3D view.
#pragma once
#include <vector>
#include <wx/wx.h>
#include "H/smart_ptr.h"
#include "App/distribution_panel.h"

class wxCheckListBox;
class wxNotebook;
class View3D;
class WorldController;

class CompositionPage : public wxPanel {
public:
    // What the page tells the window it sits in.
    class Host {
    public:
        virtual void Log(const wxString& line) = 0;
        // The roster changed: the next run starts from time 0 with the new particles.
        virtual void CompositionChanged() = 0;

    protected:
        ~Host() {}
    };

    CompositionPage(wxWindow* parent, WorldController& controller, View3D& view, Host& host);

    // One row per group of `groups` (checked when visible), nothing selected, the forms as they
    // were. The groups' kinds are registered with the view.
    void ShowGroups(const std::vector<ParticleGroup>& groups);
    // The check boxes into the roster's visibility, before a run.
    void ApplyVisibility();

    // Add, Change, Delete, a row selected or its check box, a distribution function chosen (the
    // frame binds them).
    void OnAtomSetBtn(wxCommandEvent& e);
    void OnAtomEditBtn(wxCommandEvent& e);
    void OnAtomDelBtn(wxCommandEvent& e);
    void OnListbox(wxCommandEvent& e);
    void OnAtomCheck(wxCommandEvent& e);
    void OnAtomLocFuncChoice(wxCommandEvent& e);
    void OnAtomVelFuncChoice(wxCommandEvent& e);

    // The distributions on the Location and Velocity tabs now, and the windows of their forms.
    LocationPanel& LocationForm() const { return *m_loc_distr; }
    VelocityPanel& VelocityForm() const { return *m_vel_distr; }
    wxWindow* LocationFormWindow() const { return m_loc_func_panel; }
    wxWindow* VelocityFormWindow() const { return m_vel_func_panel; }

private:
    void LoadDistrLists();
    wxWindow* LocFuncPanel(wxWindow* parent);
    wxWindow* VelFuncPanel(wxWindow* parent);
    wxString GenListBoxItem();
    // The group the page's controls describe, of `count` particles (the forms already read back).
    ParticleGroup ComposedGroup(int count) const;
    // Reads the count and both distribution forms; a refused value is shown, its tab comes to
    // the front and its field gets the focus (false).
    bool ReadForms(int& count);
    void ReplaceLocPanel(LocationPanel* distr);
    void ReplaceVelPanel(VelocityPanel* distr);
    void RelayoutPage();
    void SwapForm(wxPanel* page, wxWindow*& form, wxWindow* fresh);

    WorldController& m_controller;
    View3D& m_view3d;
    Host& m_host;
    wxArrayString m_atom_names;
    wxArrayString m_loc_func_names;
    wxArrayString m_vel_func_names;
    H::smart_ptr<VelocityPanel> m_vel_distr;
    H::smart_ptr<LocationPanel> m_loc_distr;
    wxChoice* m_atom_choice;
    wxTextCtrl* m_num_ctrl;
    wxNotebook* m_distr_book;
    wxPanel* m_loc_page;
    wxPanel* m_vel_page;
    wxChoice* m_loc_func_choice;
    wxChoice* m_vel_func_choice;
    wxWindow* m_loc_func_panel;
    wxWindow* m_vel_func_panel;
    wxButton* m_add_btn;
    wxButton* m_change_btn;
    wxButton* m_delete_btn;
    wxCheckListBox* m_atom_list;
};
