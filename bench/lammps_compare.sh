#!/usr/bin/env bash
# Side-by-side speed of Corvane and LAMMPS on the identical standard systems.
#
#   bench/lammps_compare.sh [threads...]        (default: 1 2)
#
# Installs Debian's lammps (and Open MPI) when missing, builds the Corvane benchmark, writes LAMMPS
# inputs for the same model, runs both with the same number of threads (LAMMPS: MPI processes)
# and prints steps/s of each and the ratio Corvane/LAMMPS per system.
#
# Model conversions (Corvane engine units -> LAMMPS `units real`):
#   energy  1 k_B*300 K = 0.0019872043 kcal/mol/K * 300 K = 0.59616129 kcal/mol
#   length  angstrom = angstrom;  mass amu = g/mol;  charge e = e;  time: fs as given
#   Coulomb c_CB = 557.0067 k_B*300K*A/e^2 = 332.066 kcal/mol*A/e^2 (LAMMPS real: 332.06371)
#   LJ      epsilon * 0.59616129, sigma as is, cut-off 3 sigma, unshifted (lj/cut default)
#   BMH     ours U = A exp(-r/rho) - C/r^6 - D/r^8; LAMMPS born U = A exp((sigma-r)/rho)
#           - C/r^6 + D/r^8: sigma = 0, D negated, each of A, C, D times 0.59616129; cut 10 A
#   Coulomb on every pair: coul/cut at 175 A, past the 100 A box diagonal (173.2 A)
#   walls   fix wall/reflect on all six faces of [0,100]^3 (fixed, non-periodic boundaries);
#           water: rigid molecules (fix rigid/nve), intramolecular pairs excluded; LAMMPS cannot
#           reflect rigid bodies, and in a benchmark run no molecule comes near a wall
#   start   300 K Gaussian velocities; NVE
#   water   force sites as in Corvane (O-H 1.0 A, H-O-H 109.47 deg), O -0.8476 e, H +0.4238 e,
#           O-O LJ only; LAMMPS integrates the whole molecule mass 18.015 amu while Corvane's
#           particle carries the oxygen's 15.999 amu (this changes trajectories, not the cost)
set -euo pipefail
cd "$(dirname "$0")/.."
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(1 2)

bash scripts/deps.sh lammps openmpi-bin
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target corvane_bench -j "$(nproc)" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
E=0.59616129

# --- argon-1000: 10 x 10 x 10 simple cubic, spacing 4.0 A, origin (30, 30, 30), 5 fs ---------
awk -v E=$E 'BEGIN {
  print "argon-1000\n\n1000 atoms\n1 atom types\n0 100 xlo xhi\n0 100 ylo yhi\n0 100 zlo zhi\n\nMasses\n\n1 39.948\n\nAtoms # atomic\n";
  n = 0; for (k = 0; k < 10; k++) for (j = 0; j < 10; j++) for (i = 0; i < 10; i++) { n++; printf "%d 1 %.6f %.6f %.6f\n", n, 30 + 4*i, 30 + 4*j, 30 + 4*k } }' > "$work/argon.data"
cat > "$work/argon.in" <<IN
units real
atom_style atomic
boundary f f f
read_data $work/argon.data
pair_style lj/cut 10.2
pair_coeff 1 1 $(awk -v E=$E 'BEGIN{printf "%.8f", 0.4*E}') 3.4
velocity all create 300.0 4928459 dist gaussian
fix 1 all nve
fix 2 all wall/reflect xlo EDGE xhi EDGE ylo EDGE yhi EDGE zlo EDGE zhi EDGE
timestep 5.0
neighbor 2.0 bin
thermo 0
run 4000
IN

# --- nacl-1000: 10 x 10 x 10 staggered, Na+ even / Cl- odd, spacing 2.906404 A, origin 20, 1 fs ---
awk 'BEGIN {
  print "nacl-1000\n\n1000 atoms\n2 atom types\n0 100 xlo xhi\n0 100 ylo yhi\n0 100 zlo zhi\n\nMasses\n\n1 22.99\n2 35.453\n\nAtoms # charge\n";
  n = 0; d = 2.906404;
  for (k = 0; k < 10; k++) for (j = 0; j < 10; j++) for (i = 0; i < 10; i++) {
    n++; t = ((i + j + k) % 2 == 0) ? 1 : 2; q = (t == 1) ? 1.0 : -1.0;
    printf "%d %d %.1f %.6f %.6f %.6f\n", n, t, q, 20 + d*i, 20 + d*j, 20 + d*k } }' > "$work/nacl.data"
bmh() { awk -v E=$E -v A="$1" -v R="$2" -v C="$3" -v D="$4" 'BEGIN{printf "%.6f %.6f 0.0 %.6f %.6f", A*E, R, C*E, -D*E}'; }
cat > "$work/nacl.in" <<IN
units real
atom_style charge
boundary f f f
read_data $work/nacl.data
pair_style hybrid/overlay born 10.0 coul/cut 175.0
pair_coeff * * coul/cut
pair_coeff 1 1 born $(bmh 16385.207 0.317 40.491947 19.243698)
pair_coeff 1 2 born $(bmh 48540.227 0.317 270.2136 335.56198)
pair_coeff 2 2 born $(bmh 134809.72 0.317 2800.76 5625.5747)
neigh_modify one 4000 page 400000
velocity all create 300.0 4928459 dist gaussian
fix 1 all nve
fix 2 all wall/reflect xlo EDGE xhi EDGE ylo EDGE yhi EDGE zlo EDGE zhi EDGE
timestep 1.0
neighbor 2.0 bin
thermo 0
run 300
IN

# --- water-343: 7 x 7 x 7 lattice of rigid waters, spacing 3.1 A, origin 40, random orientations, 0.5 fs ---
awk 'BEGIN {
  srand(12345);
  ha = 0.9553060712834736; od = cos(ha) * (2 * 1.00794 / 18.01528); hz = cos(ha) - od; hy = sin(ha);
  print "water-343\n\n1029 atoms\n2 atom types\n0 100 xlo xhi\n0 100 ylo yhi\n0 100 zlo zhi\n\nMasses\n\n1 15.9994\n2 1.00794\n\nAtoms # full\n";
  n = 0; m = 0;
  for (k = 0; k < 7; k++) for (j = 0; j < 7; j++) for (i = 0; i < 7; i++) {
    m++; cx = 40 + 3.1*i; cy = 40 + 3.1*j; cz = 40 + 3.1*k;
    do { a = 2*rand()-1; b = 2*rand()-1; c = 2*rand()-1; d = 2*rand()-1; s = a*a+b*b+c*c+d*d } while (s > 1 || s == 0);
    s = sqrt(s); w = a/s; x = b/s; y = c/s; z = d/s;
    split("0 0 " od " 0 " hy " " (-hz) " 0 " (-hy) " " (-hz), p, " ");
    for (t = 0; t < 3; t++) {
      px = p[3*t+1]; py = p[3*t+2]; pz = p[3*t+3];
      rx = (1-2*(y*y+z*z))*px + 2*(x*y-w*z)*py + 2*(x*z+w*y)*pz;
      ry = 2*(x*y+w*z)*px + (1-2*(x*x+z*z))*py + 2*(y*z-w*x)*pz;
      rz = 2*(x*z-w*y)*px + 2*(y*z+w*x)*py + (1-2*(x*x+y*y))*pz;
      n++; type = (t == 0) ? 1 : 2; q = (t == 0) ? -0.8476 : 0.4238;
      printf "%d %d %d %.4f %.6f %.6f %.6f\n", n, m, type, q, cx+rx, cy+ry, cz+rz } } }' > "$work/water.data"
cat > "$work/water.in" <<IN
units real
atom_style full
boundary f f f
read_data $work/water.data
pair_style lj/cut/coul/cut 9.48 175.0
pair_coeff 1 1 $(awk -v E=$E 'BEGIN{printf "%.8f", 0.26066667*E}') 3.16
pair_coeff 1 2 0.0 1.0
pair_coeff 2 2 0.0 1.0
neigh_modify exclude molecule/intra all one 6000 page 600000
velocity all create 300.0 4928459 dist gaussian
fix 1 all rigid/nve molecule
timestep 0.5
neighbor 2.0 bin
thermo 0
run 300
IN

lammps_rate() {  # system threads -> median timesteps/s of 3 runs
  local rates=()
  for _ in 1 2 3; do
    rates+=("$(OMP_NUM_THREADS=1 mpirun --allow-run-as-root --oversubscribe -np "$2" lmp -in "$work/$1.in" -log none -echo none -screen "$work/$1.out" >/dev/null 2>&1;
               awk '/timesteps\/s/ {for (i = 1; i <= NF; i++) if ($i ~ /timesteps\/s/) print $(i-1)}' "$work/$1.out")")
  done
  printf '%s\n' "${rates[@]}" | sort -g | sed -n 2p
}
corvane_rate() {  # system threads -> median steps/s of 3 runs
  ./build/bench/corvane_bench --systems "$1" --threads "$2" --runs 3 | awk 'NR == 2 {print $4}'
}

printf '%-10s %8s %16s %16s %10s\n' system threads "Corvane steps/s" "LAMMPS steps/s" ratio
for sys in argon nacl water; do
  for t in "${threads[@]}"; do
    c=$(corvane_rate "$sys" "$t")
    l=$(lammps_rate "$sys" "$t")
    printf '%-10s %8d %16.1f %16.1f %10.2f\n' "$sys" "$t" "$c" "$l" "$(awk -v c="$c" -v l="$l" 'BEGIN{print (l > 0) ? c / l : 0}')"
  done
done
