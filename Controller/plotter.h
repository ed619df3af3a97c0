// The process-wide measurement store that the plots draw from, and the pair-distance histogram.
#pragma once
#include <mutex>
#include <string>
#include <vector>

// The store's series, by what they hold (ids into Plotter::m_series).
enum PlotSeries : int {
    c_series_trans_temperature = 0,  // K against ps
    c_series_rot_temperature = 1,    // K against ps
    c_series_distance = 2,           // pair counts against distance in angstrom
    c_series_count = 3,
};

class Plotter {
public:
    struct Series {
        std::string name;
        std::vector<float> x;
        std::vector<float> y;
    };
    // Guards m_series: the run thread appends while the GUI reads (appending may move storage).
    static std::mutex m_series_lock;
    static std::vector<Series> m_series;

    Plotter() {}
    ~Plotter() {}
    static void Add(int id, float x, float y);
    static void Set(int id, std::vector<float> x, std::vector<float> y);
    static void ResetSeries();
    // Sizes the store to n empty series; done once, before any plot holds a series.
    static void Resize(int n);
    // Copies series id under the lock; false when there is no such series.
    static bool Snapshot(int id, std::vector<float>& x, std::vector<float>& y);
};

// Histogram over ascending bin positions; bin b counts v with m_bins[b-1] <= v < m_bins[b].
class Probability {
public:
    std::vector<float> m_bins;
    std::vector<float> m_data;

    Probability() {}
    ~Probability() {}
    void SetX(const std::vector<float>& x);
    void Accume(float v);
    void ResetData();
    // The bin that Accume counts v into, or -1 when none does (v at or past the last position,
    // or NaN). Constant time for evenly spaced bins; the same answer as a linear scan.
    int BinOf(float v) const;
    // The plain linear scan: first bin whose position is greater than v.
    int BinOfScan(float v) const;

private:
    float m_step = 0;     // spacing of evenly spaced bins, 0 when not evenly spaced
    bool m_uniform = false;
};
