// The measurement store's series as CSV tables, with a header row naming each column and its unit
// (time in ps, temperature in K, distance in angstrom, energy in kJ/mol).
#pragma once
#include <string>
#include <vector>

// The column names of series id: its x column ("time_ps", "distance_A") and its y column
// ("trans_temperature_K", "pairs", "total_kJ_per_mol", ...).
const char* SeriesXColumn(int id);
const char* SeriesYColumn(int id);

// A table of the given series side by side: the first series' x column, then one y column per
// series, a row per point (series sampled together share their x). Points a series does not have
// are left empty.
std::string SeriesCsv(const std::vector<int>& ids);
// Every series of the store in one long table: series name, x, x unit, y, y unit, a row per point.
std::string AllSeriesCsv();
