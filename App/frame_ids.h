// The window ids of the frame's controls and commands, shared by the frame and its pages.
#pragma once

// Window ids of the frame's controls and commands (tests send events by them).
enum FrameId {
    ID_CTRL_PANEL = 299,
    ID_START = 300,
    ID_REVERT = 301,
    ID_TIME_TEXT = 302,
    ID_CTRL_BOOK = 303,
    ID_SET = 305,
    ID_TIME_CTRL = 306,
    ID_THREADS = 307,
    ID_PROCS = 308,
    ID_THERMOSTAT = 309,
    ID_TEMP_SLIDER = 310,
    ID_TEMP_TEXT = 311,
    ID_ATOM_CHOICE = 312,
    ID_NUM_CTRL = 313,
    ID_DISTR_BOOK = 314,
    ID_LOC_PAGE = 315,
    ID_LOC_FUNC = 316,
    ID_VEL_PAGE = 324,
    ID_VEL_FUNC = 325,
    ID_ADD = 327,
    ID_CHANGE = 328,
    ID_DELETE = 329,
    ID_ATOM_LIST = 330,
    ID_RECORD = 331,
    ID_TIMER = 334,
    ID_EXIT = 336,
    ID_RELAX = 337,
    ID_RELAX_BTN = 338,
    ID_NEW = 339,
    ID_OPEN = 340,
    ID_SAVE = 341,
    ID_SAVE_AS = 342,
    ID_EXPORT_PLOTS = 343,
    ID_SAVE_SNAPSHOT = 344,
    ID_MAKE_MOVIE = 345,
    ID_EXPORT_LAMMPS = 346,
    ID_RUN_START = 347,   // Run menu: the Start toggle, Revert and Record as commands
    ID_RUN_REVERT = 348,
    ID_RUN_RECORD = 349,
    ID_EXAMPLE_FIRST = 350,  // File > Open Example, one id per shipped example
    ID_EXAMPLE_LAST = 369,
    ID_VIEW_BOX = 370,  // View menu
    ID_VIEW_LEGEND = 371,
    ID_VIEW_RESET = 372,
    ID_VIEW_FIT = 373,
    ID_WALL_X = 374,  // the Simulation page's wall fields
    ID_WALL_Y = 375,
    ID_WALL_Z = 376,
    ID_SAVE_STATE = 377,  // File > Save State..., Save State As...
    ID_SAVE_STATE_AS = 378,
    ID_HEAT_TARGET = 380,  // the heat/cool row: what heating acts on, its rate, Heat and Cool
    ID_HEAT_RATE = 381,
    ID_HEAT = 382,
    ID_COOL = 383,
    ID_PREF_DIALOG = 5108
};
