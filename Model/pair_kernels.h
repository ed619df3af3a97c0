// The fast pair loop of the force threads: the plans of each pair of kinds (pair_plan.cpp), the
// set-up a step's force threads share (pair_setup.cpp), one thread's blocked loop (pair_blocks.cpp
// over the row kernels of pair_rows.h) and the distance histogram (distance_counter.cpp). How the
// parts fit together: ARCHITECTURE.md, Model.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>
#include "H/smart_ptr.h"
#include "Model/atoms.h"
#include "Model/interactor.h"

enum class PairFamily { None, I, L, Q, AM, AMq, MA, MAq, MM, MMq };

// A molecule's force sites, numbered as "slots": its Lennard-Jones sites 0 .. nlj-1, then its
// charge sites nlj .. nlj+ncf-1. An atom has one implicit site at its centre (slot 0, offset 0).
// Fills the body-frame offsets of a molecule's slots and returns their count (0 for an atom).
int ForceSlots(const Element& e, std::vector<H::Hvec3D<float> >& body);

// One Lennard-Jones site pair: slots on each side, parameters as mixed by the family.
struct LJTerm {
    int slot1, slot2;
    float epsilon, sigma;  // mixed
    float m24e;            // -24 epsilon
    float sig2;            // sigma^2
    float cut;             // 3 sigma: acts while cut > r
};

// One Coulomb site pair: F1 = k d / r^3 with k = -c_CB q1 q2 (formed in this order).
struct CoulombTerm {
    int slot1, slot2;
    float q1, q2;
    float k;
};

struct PairPlan {
    PairFamily family = PairFamily::None;
    bool mol1 = false;  // first side is a rigid molecule (site offsets, torques)
    bool mol2 = false;
    bool bmh = false;   // family I: BMH between the centres within c_bmh_cutoff
    BMHConstants bmh_k = {0, 0, 0, 0};
    std::vector<LJTerm> lj;
    std::vector<CoulombTerm> cf;
    void Clear();
};

// Executor of the shared overload table that records the plan of a pair of kinds instead of
// computing forces.
class PairPlanner : public PairTable<PairPlanner> {
public:
    explicit PairPlanner(PairPlan* plan) : m_plan(plan) {}
    void Ions(C_Atom& a, C_Atom& b, const BMHConstants& k);
    void Atoms(Atom& a, Atom& b);
    void ChargedAtoms(C_Atom& a, C_Atom& b);
    void AtomMolecule(Atom& a, Molecule& b);
    void AtomMoleculeQ(C_Atom& a, C_Molecule& b);
    void MoleculeAtom(Molecule& a, Atom& b);
    void MoleculeAtomQ(C_Molecule& a, C_Atom& b);
    void Molecules(Molecule& a, Molecule& b);
    void MoleculesQ(C_Molecule& a, C_Molecule& b);

private:
    PairPlan* m_plan;
};

typedef Loki::StaticDispatcher<PairPlanner, Element, ElementTypes, false, Element, ElementTypes, void>
    PlanDispatcher;

// The plan of first kind a, second kind b (cleared first; family None when no overload matches).
void MakePlan(Element& a, Element& b, PairPlan& plan);

// The least float S with sqrt(S) >= c (correctly rounded square root): for every float s,
// c > sqrt(s) exactly when s < S.
float SquaredCutoff(float c);

// Counts pair distances into bins as Probability::BinOf does: the bin of v is the first whose
// position is greater than v; nothing at or past the last position, nor for NaN.
class DistanceCounter {
public:
    // Positions ascending.
    void SetBins(const std::vector<float>& bins);
    // Adds the centre distance (the float arithmetic of Interactor::SetPositions) of every pair
    // (i, j), lo <= i <= hi, i < j < n, to counts[bin]; counts holds one int per bin.
    void CountRows(int lo, int hi, int n, int* counts);
    // The bin of one distance, -1 for none.
    int BinOf(float v) const;

private:
    // How far from a bin edge (in bins) the vector estimate must lie to be taken as it is.
    static constexpr float c_margin = 1.0f / 1024.0f;
    static const int c_tallies = 8;
    static const int c_piece = 2048;  // distances of a row binned at a time
    std::vector<float> m_bins;
    float m_inv = 0;       // bins per unit distance, when the positions are evenly spaced
    bool m_even = false;   // the vector estimate (see CountRows) is exact for these positions
    std::vector<int> m_idx;    // bins of one row's distances
    std::vector<float> m_r;
    std::vector<int> m_tally;
};

// The part of the blocked loop that every force thread needs whole and only reads: the kinds,
// the runs of one kind, the plans compiled into site terms, where every run's sites go, and the
// runs' spatial order. It depends only on the configuration, so one instance per step serves all
// threads (the controller builds it once, see ARCHITECTURE.md "Threads of a run"); it keeps its
// storage and the last order from build to build, so after the first step it allocates nothing.
//
// The site positions and the clusters' bounding boxes, which follow from it in a pass over the
// particles, each thread places itself (BlockForces::Place): it reads them all in its blocks,
// and pulling them from the processor that placed them costs more than placing them (measured,
// see bench/README.md).
//
// Build runs the phases in order: Layout (kinds, runs, site terms, array offsets), then Order for
// every run (its Z-order). The runs' orders touch only their own entries, so different runs may
// be ordered by different threads at once once Layout is done (BeginShare, Share).
//
// Visiting order: inside each run the particles are visited in the Z-order of 2.5 A grid cells
// (every thread arrives at the same order), so that neighbouring lanes hold neighbouring
// particles and a block of lanes that lies wholly beyond a cut-off costs no more than its distance
// test. With cell lists (PairSetup::Grid, large systems) the order is that of the cells instead,
// and terms with a cut-off and no Coulomb part visit only the cells around each row. In the
// AVX-512 build, terms with a cut-off and no Coulomb part (Lennard-Jones) go one step further:
// clusters of 4 sites against clusters of 4, a cluster pair evaluated only when their bounding
// boxes come within the cut-off.
class PairSetup {
public:
    // Edge of the grid cells whose Z-order sorts a run (angstrom).
    static constexpr float c_cell = 2.5f;

    // Everything for the configuration in World (m_x/m_y/m_z, m_ml, m_q) of these elements.
    void Build(const std::vector<H::smart_ptr<Element> >& elements);
    // The phases of Build. Layout returns the number of runs; OrderRun sorts one.
    int Layout(const std::vector<H::smart_ptr<Element> >& elements);
    void OrderRun(int run);
    // Instead of Layout when only positions and orientations have changed since the last build
    // (the elements, their order and World::m_ml are the same, as during a run): keeps the
    // layout and returns the number of runs.
    int Relayout();
    // Ordering by several threads at once, after Layout or Relayout: one thread calls BeginShare
    // before the others may start, then every thread calls Share, which returns when every run
    // is ordered.
    void BeginShare();
    void Share();

    // The laws acting between one site of the first kind and one of the second, merged.
    struct SiteTerm {
        int slot1, slot2;      // position slots
        bool lj, coul, bmh;
        float m24e, sig2;      // Lennard-Jones: -24 epsilon, sigma^2
        float lj_s2;           // Lennard-Jones acts while s < lj_s2 (s = squared distance)
        float k;               // Coulomb: -c_CB q1 q2
        float bmh_a;           // BMH: -A / rho
        float rho, c6, d8;     // BMH: rho, 6 C, 8 D
        float bmh_s2;          // BMH acts while s < bmh_s2
        // The energy's constants in double, from the same single-precision parameters as the
        // double-precision energy (energy.h) takes them: 4 epsilon and sigma^2 (Lennard-Jones),
        // c_CB q1 q2 (Coulomb), A, 1/rho, C, D (BMH).
        double e_lj4e, e_sig2, e_coul, e_A, e_irho, e_C, e_D;
        // Both sides are atoms: their positions are the centres themselves, exact in single
        // precision, so the Coulomb energy may take the force's 1/r (see EnergyLanes).
        bool e_atoms;
    };
    struct Kind {
        Element* e;
        int slots;                // distinct site positions of a molecule, 0 for an atom
        int body_off;             // their body-frame offsets in m_body (x, y, z per slot)
        std::vector<int> slot_of; // force slot (ForceSlots numbering) -> position slot
    };
    struct Span {
        int begin, end;  // particles [begin, end), all of one kind
        int kind;
        int mol0;        // molecule index of particle begin (molecules only)
        int off;         // start of this run's sites in the site arrays
        bool sorted;     // m_order holds this run's spatial order
        int coff;        // start of this run's clusters in the cluster arrays
        int cell_off;    // start of this run's cell table in m_cell_start (cell lists)
    };

    // Cell lists. Site terms with a cut-off and no Coulomb part only reach partners within their
    // cut-off, so their rows visit only the runs' places in the 27 cells around them, where
    // every other term visits every later place. The cells are cubes of edge m_reach or more
    // (the largest such cut-off plus twice the largest site offset from a centre, with a margin
    // for rounding), on a grid over the particles' centres: a pair within the cut-off always
    // lies in neighbouring cells, so the pairs taken and their cut-off decisions are those of
    // the all-pairs loop; only the sums come in another order. With cell lists every run is
    // visited in the order of its cells (z, then y, then x), and inside a cell in the Z-order of
    // 4 x 4 x 4 sub-cells.
    struct Grid {
        bool on = false;
        float x0 = 0, y0 = 0, z0 = 0;  // corner of cell (0, 0, 0): multiples of the edge
        float edge = 0;
        float inv4 = 0;               // sub-cells per angstrom (4 / edge)
        int nx = 0, ny = 0, nz = 0;
        int Cells() const { return nx * ny * nz; }
    };
    // When the cell lists are used: Auto once the 27 cells around a cell are less than a
    // quarter of the grid (below that, visiting them costs more than the all-pairs loop's box
    // tests), Always, or Never (every term over all pairs). Tests and benchmarks compare.
    enum class CellLists { Auto, Always, Never };
    static CellLists s_cell_lists;
    // Auto also leaves smaller systems to the all-pairs loop: (measured) there its spatial order
    // keeps the clusters of 4 sites tighter, in a sparse gas above all, and its box tests cost
    // less than finding the neighbouring cells.
    static int s_cells_from;
    const Grid& GetGrid() const { return m_grid; }

private:
    friend class BlockForces;
    void Order(const Span& s, bool reuse);
    void OrderByCells(const Span& s, bool reuse);
    // The grid of this step's centres (cell lists), and room for the runs' cell tables.
    void PlaceGrid();

    // Shared ordering: the next run to take, the runs done.
    std::atomic<int> m_next{0};
    std::atomic<int> m_done{0};

    int m_n = 0;              // particles
    size_t m_nkinds = 0;      // m_kinds[0 .. m_nkinds) are this build's; later ones keep storage
    size_t m_total = 0;       // sites of all runs
    size_t m_nbox = 0;        // clusters of all runs (AVX-512 build)
    std::vector<Kind> m_kinds;
    std::vector<Span> m_spans, m_prev_spans;
    // m_order[begin .. end) of a run: its particles in spatial order; m_key: cell key per particle.
    std::vector<int> m_order;
    std::vector<unsigned> m_key;
    std::vector<uint64_t> m_sort;  // sort words of a run: key, then index
    std::vector<int> m_cells;      // cells of every particle in x, y and z (n each)
    std::vector<PairPlan> m_plans;              // [first kind * K + second kind]
    std::vector<std::vector<SiteTerm> > m_terms; // the same, compiled into site terms
    std::vector<float> m_body;
    std::vector<H::Hvec3D<float> > m_slot_scratch;
    // Cell lists: the cell edge they need (0: no term with a cut-off only), this step's grid,
    // the cell of every place (indexed like m_order) and per run the first place of every cell
    // (cells + 1 entries from Span::cell_off).
    float m_reach = 0;
    Grid m_grid;
    std::vector<int> m_place_cell;
    std::vector<int> m_place_cx, m_place_cy, m_place_cz;  // the same cell's x, y, z
    std::vector<int> m_cell_start;
};

// The blocked all-pairs force loop of one force thread: over a shared PairSetup it places the
// sites in its own arrays, runs the blocks of its rows into its own per-site accumulators and
// folds those into its ForceSink. It keeps its arrays from call to call, so after the first step
// it allocates nothing.
//
// Molecules: each step the site offsets are rotated once per molecule (the rotation matrix of its
// quaternion, as Hquat::rotate forms it) and the site positions stored; a Lennard-Jones site and a
// charge site at the same body offset share one position. The kernels add each site's force into
// a per-site accumulator; at the end the sites of every molecule are folded into its centre force
// and its torque, sum of s x F over the sites (which equals the per-pair torques summed).
class BlockForces {
public:
    static constexpr float c_cell = PairSetup::c_cell;
    typedef PairSetup::SiteTerm SiteTerm;

    // Adds into sink the forces and torques of the pairs of the rows that part `part` of `parts`
    // owns. Rows are counted in the order the kernels visit the particles: runs of one kind in
    // index order, and inside a run its particles in spatial order; row p pairs with every later
    // place q (p < q < n, n = elements.size()). Rows go to the parts in chunks of c_chunk, dealt
    // out back and forth (0, 1, .., parts-1, parts-1, .., 0, 0, 1, ..), so every part gets about
    // the same number of pairs and the same mix of near and far ones, and all parts together
    // take every pair once. The first particle of a pair of different kinds is always the one of
    // lower index. Reads World::m_x/m_y/m_z, m_ml and m_q; molecule kinds need m_ml to count up
    // by one along a run of molecules (as the roster lays them out). With `potential`, also adds
    // there the potential energy of the part's pairs (as PotentialEnergy defines it, summed in
    // double).
    // This form builds its own set-up first; the force threads of a run share one instead.
    // With `replace` the sink's entries are set instead of added to: every particle's force and
    // every molecule's torque is written once (with two particles or more), so a sink that
    // holds anything, zero or not, needs no clearing first.
    void Run(const std::vector<H::smart_ptr<Element> >& elements, int part, int parts, const ForceSink& sink,
             double* potential = nullptr, bool replace = false);
    // The same over a set-up built for the current configuration.
    void Run(const PairSetup& setup, int part, int parts, const ForceSink& sink, double* potential = nullptr,
             bool replace = false);
    // The part that owns chunk `chunk` of rows.
    static int Owner(int chunk, int parts);
    static const int c_chunk = 8;

    // The phases of Run after the set-up: the site positions (rotated offsets, positions, cluster
    // bounding boxes; with `energy` also the positions in double precision) ...
    void Place(const PairSetup& setup, bool energy);
    // ... the blocks of every pair of runs over the part's rows, into the per-site accumulators
    // (returns the energy of those pairs when asked for, which needs Place with energy; else 0)
    // ...
    double Blocks(const PairSetup& setup, int part, int parts, bool energy);
    // ... and the accumulated site forces into centre forces and torques, leaving the
    // accumulators zero.
    void FoldBack(const PairSetup& setup, const ForceSink& sink, bool replace = false);

    // Place ranges [first, second) of run sb that may hold a partner within a cut-off term's
    // reach of any place in [p0, p1) of run sa (cell lists on): ascending and disjoint, at most
    // one per row of cells along x (ny nz + 1 of them). Returns their count.
    static int Near(const PairSetup& setup, const PairSetup::Span& sa, int p0, int p1, const PairSetup::Span& sb,
                    int (*out)[2]);

private:
    template <bool E>
    double BlocksOf(const PairSetup& setup, int part, int parts);
    void Sites(const PairSetup& setup, const PairSetup::Span& s);
    void ClusterBoxes(const PairSetup& setup, const PairSetup::Span& s);
    void Size(const PairSetup& setup);  // room for the accumulators
    PairSetup m_own;  // for the first form of Run
    bool m_energy = false;  // the double-precision positions are placed
    // Per site of a run in spatial order (slot s of the particle at sorted place jj at
    // off + s * len + jj; an atom has one slot, its centre): space-frame offset (molecules),
    // position, the position in double precision (energy), accumulated force.
    std::vector<float> m_ox, m_oy, m_oz, m_px, m_py, m_pz;
    std::vector<double> m_dx, m_dy, m_dz;
    std::vector<float> m_gx, m_gy, m_gz;
    // Rotated site offsets of a run's molecules in index order (x, y, z per molecule and slot).
    std::vector<float> m_rot;
    // Bounding box of every cluster of 4 consecutive sites, and per cluster 16 lane accumulators
    // (AVX-512 build). The accumulators are zero between calls: FoldBack puts back to zero every
    // one it reads.
    std::vector<float> m_bx0, m_bx1, m_by0, m_by1, m_bz0, m_bz1;
    std::vector<float> m_cgx, m_cgy, m_cgz;
    std::vector<int> m_ranges;  // Near's output (pairs of ints)
};
