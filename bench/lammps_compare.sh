#!/usr/bin/env bash
# Side-by-side speed of Corvane and LAMMPS on the identical standard systems.
#
#   bench/lammps_compare.sh [threads...]        (default: 2)
#
# Environment: ROUNDS (default 5) alternating rounds per system; BUILD_DIR (default build);
# LAMMPS_ARGS, extra arguments for lmp (for example "-sf opt"); MIN_STEPS, the fewest steps of an
# argon run (default 200; large systems count their distance histogram on some plot samples only,
# so a steady-state figure needs runs of many samples); SYSTEMS, the systems in the
# names of corvane_bench (default "argon nacl water"; a size series: SYSTEMS="argon-1000
# argon-8000 argon-50000", the argon lattice centred in a box of 200 A past 25^3 atoms);
# CORVANE_ARGS, extra arguments for corvane_bench (for example "--plot-interval 1000000000":
# no distance histogram, which LAMMPS does not compute).
#
# Installs Debian's lammps and Open MPI when missing (scripts/deps.sh), builds the Corvane
# benchmark, has it write the starting state of each standard system as a LAMMPS data file (the
# very positions, velocities and water orientations Corvane starts from), writes LAMMPS inputs
# for the same model, and runs both with the same number of threads (LAMMPS: MPI processes) and
# the same number of steps. Runs alternate, Corvane then LAMMPS, system after system, round after
# round, so both see the same machine; the table gives the median steps/s of each and the ratio
# Corvane/LAMMPS of the medians. Then a model check: the potential energy of the starting state
# as Corvane computes it (double precision, Model/energy.h) against LAMMPS's at step 0, and
# LAMMPS's temperature and total energy at the first and last step.
#
# Model conversions (Corvane engine units -> LAMMPS "units real"):
#   energy   1 k_B*300 K = 0.0019872043 kcal/mol/K * 300 K = 0.59616129 kcal/mol
#   length   angstrom = angstrom; mass amu = g/mol; charge e = e
#   time     the element's step: argon 5 fs, ions 1 fs, water 0.5 fs
#   velocity engine unit c_V0 = 1579.3419 m/s = 0.015793419 angstrom/fs (data files)
#   Coulomb  c_CB = 557.0067 k_B*300K*A/e^2 = 332.0658 kcal/mol*A/e^2; LAMMPS real uses
#            332.06371 (6.6e-6 less: the Coulomb energies differ by that fraction)
#   LJ       pair_style lj/cut: epsilon * 0.59616129, sigma as is, cut-off 3 sigma (argon 10.2 A,
#            water O-O 9.48 A), not shifted (LAMMPS's default)
#   BMH      ours U = A exp(-r/rho) - C/r^6 - D/r^8; LAMMPS born U = A exp((sigma-r)/rho) - C/r^6
#            + D/r^8: sigma = 0, D negated, A, C, D each times 0.59616129, cut-off 10 A, not shifted
#   Coulomb  on every pair at any distance: coul/cut at 175 A, past the 100 A box's diagonal
#            (173.2 A); ion pairs: hybrid/overlay born + coul/cut
#   mixing   none needed: one kind (argon, water) or BMH per ion pair (rock salt); water's
#            hydrogen sites carry no Lennard-Jones
#   walls    boundary f f f on [0,100]^3 with fix wall/reflect on all six faces (argon, rock salt).
#            Water: rigid molecules (fix rigid/nve, intramolecular pairs excluded from the pair
#            lists); LAMMPS cannot reflect rigid bodies at a wall, and in these runs no molecule
#            comes near one
#   ensemble NVE, from the same starting state (300 K Maxwell velocities as Corvane drew them)
#   water    the force sites of Corvane's model (O-H 1.0 A, H-O-H 109.47 deg, the oxygen's
#            Lennard-Jones site on its charge site), O -0.8476 e, H +0.4238 e, O-O LJ only.
#            LAMMPS moves the whole molecule's mass 18.015 amu while Corvane's particle carries
#            the oxygen's 15.999 amu: the trajectories differ, the cost per step does not
#   neighbours LAMMPS keeps its own neighbour lists (skin 2 A, checked every step); Corvane
#            visits cell lists for pairs with a cut-off only (argon; from 2000 atoms on) and every
#            pair with Coulomb
#   balance  rock salt and water sit in one corner of the box; LAMMPS gets a static "balance" so
#            that its two halves of the box hold equal shares of the particles
set -euo pipefail
cd "$(dirname "$0")/.."
threads=("$@")
[ ${#threads[@]} -gt 0 ] || threads=(2)
rounds=${ROUNDS:-5}
build=${BUILD_DIR:-build}
read -r -a systems <<< "${SYSTEMS:-argon nacl water}"
# Steps per system: argon 4000 at 1000 atoms, fewer in proportion for larger ones (at least 200);
# rock salt and water 300.
declare -A steps
for sys in "${systems[@]}"; do
  case "$sys" in
    argon*) n=${sys#argon}; n=${n#-}; n=${n:-1000}; s=$((4000000 / n)); m=${MIN_STEPS:-200}; steps[$sys]=$((s < m ? m : s)) ;;
    *) steps[$sys]=300 ;;
  esac
done

bash scripts/deps.sh lammps openmpi-bin
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target corvane_bench -j "$(nproc)" >/dev/null
bench="./$build/bench/corvane_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$bench" --systems "$(IFS=,; echo "${systems[*]}")" --lammps-data "$work" > "$work/corvane_pe.txt"

E=0.59616129
scale() { awk -v E=$E -v x="$1" 'BEGIN { printf "%.8f", x * E }'; }
bmh() { awk -v E=$E -v A="$1" -v R="$2" -v C="$3" -v D="$4" 'BEGIN { printf "%.6f %.6f 0.0 %.6f %.6f", A * E, R, C * E, -D * E }'; }
common() {  # the run part shared by all three inputs
  cat <<IN
thermo_style custom step temp pe ke etotal
thermo_modify norm no
thermo $1
run $1
IN
}

argon_in() {  # system name
cat > "$work/$1.in" <<IN
units real
atom_style atomic
boundary f f f
read_data $work/$1.data
pair_style lj/cut 10.2
pair_coeff 1 1 $(scale 0.4) 3.4
neighbor 2.0 bin
neigh_modify every 1 delay 0 check yes
fix 1 all nve
fix 2 all wall/reflect xlo EDGE xhi EDGE ylo EDGE yhi EDGE zlo EDGE zhi EDGE
timestep 5.0
$(common ${steps[$1]})
IN
}

nacl_in() {
cat > "$work/$1.in" <<IN
units real
atom_style charge
boundary f f f
read_data $work/$1.data
balance 1.0 shift xyz 20 1.0
pair_style hybrid/overlay born 10.0 coul/cut 175.0
pair_coeff * * coul/cut
pair_coeff 1 1 born $(bmh 16385.207 0.317 40.491947 19.243698)
pair_coeff 1 2 born $(bmh 48540.227 0.317 270.2136 335.56198)
pair_coeff 2 2 born $(bmh 134809.72 0.317 2800.76 5625.5747)
neighbor 2.0 bin
neigh_modify every 1 delay 0 check yes one 4000 page 400000
fix 1 all nve
fix 2 all wall/reflect xlo EDGE xhi EDGE ylo EDGE yhi EDGE zlo EDGE zhi EDGE
timestep 1.0
$(common ${steps[$1]})
IN
}

water_in() {
cat > "$work/$1.in" <<IN
units real
atom_style full
boundary f f f
read_data $work/$1.data
balance 1.0 shift xyz 20 1.0
pair_style lj/cut/coul/cut 9.48 175.0
pair_coeff 1 1 $(scale 0.26066667) 3.16
pair_coeff 1 2 0.0 1.0
pair_coeff 2 2 0.0 1.0
neighbor 2.0 bin
neigh_modify every 1 delay 0 check yes exclude molecule/intra all one 6000 page 600000
fix 1 all rigid/nve molecule
timestep 0.5
$(common ${steps[$1]})
IN
}
for sys in "${systems[@]}"; do "${sys%%-*}_in" "$sys"; done

lammps_rate() {  # system threads -> timesteps/s of one run (its screen output kept for the check)
  local out="$work/$1.$2.out"
  if ! mpirun --allow-run-as-root --oversubscribe -np "$2" lmp -in "$work/$1.in" -log none -echo none \
       -screen "$out" ${LAMMPS_ARGS:-} >"$work/mpirun.log" 2>&1; then
    echo "LAMMPS failed on $1 with $2 processes:" >&2
    cat "$work/mpirun.log" "$out" >&2 || true
    exit 1
  fi
  awk '/timesteps\/s/ { for (i = 1; i <= NF; i++) if ($i ~ /timesteps\/s/) print $(i - 1) }' "$out"
}
corvane_rate() {  # system threads -> steps/s of one run
  "$bench" --systems "$1" --threads "$2" --runs 1 --steps "${steps[$1]}" --no-probe ${CORVANE_ARGS:-} |
    awk -v s="$1" '$1 == s || index($1, s "-") == 1 { print $4 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "Corvane against LAMMPS $(dpkg-query -W -f='${Version}' lammps 2>/dev/null), $rounds alternating rounds," \
     "steps: $(for sys in "${systems[@]}"; do printf '%s %s ' "$sys" "${steps[$sys]}"; done)"
"$bench" --probe-only
: > "$work/rates"
for ((r = 1; r <= rounds; r++)); do
  for sys in "${systems[@]}"; do
    for t in "${threads[@]}"; do
      c=$(corvane_rate "$sys" "$t")
      l=$(lammps_rate "$sys" "$t")
      echo "$sys $t $c $l" >> "$work/rates"
    done
  done
done
"$bench" --probe-only | sed 's/now/after/'

printf '\n%-12s %8s %16s %26s %16s %26s %10s\n' system threads "Corvane steps/s" "(min .. max)" "LAMMPS steps/s" "(min .. max)" ratio
for sys in "${systems[@]}"; do
  for t in "${threads[@]}"; do
    cs=$(awk -v s="$sys" -v t="$t" '$1 == s && $2 == t { print $3 }' "$work/rates")
    ls=$(awk -v s="$sys" -v t="$t" '$1 == s && $2 == t { print $4 }' "$work/rates")
    c=$(echo "$cs" | median)
    l=$(echo "$ls" | median)
    crange=$(echo "$cs" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "(%.1f .. %.1f)", lo, hi }')
    lrange=$(echo "$ls" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "(%.1f .. %.1f)", lo, hi }')
    printf '%-12s %8d %16.1f %26s %16.1f %26s %10.2f\n' "$sys" "$t" "$c" "$crange" "$l" "$lrange" \
      "$(awk -v c="$c" -v l="$l" 'BEGIN { print (l > 0) ? c / l : 0 }')"
  done
done

echo
echo "Model check (kcal/mol): starting potential energy, Corvane against LAMMPS step 0; LAMMPS's own run"
printf '%-8s %18s %18s %10s %12s %12s %14s %14s\n' system "Corvane PE" "LAMMPS PE" "rel. diff" "T0 (K)" "T end (K)" "Etot 0" "Etot end"
t0=${threads[0]}
for sys in "${systems[@]}"; do
  cpe=$(awk -v s="$sys" '$4 == s { print $5 }' "$work/corvane_pe.txt")
  # Thermo rows: step temp pe ke etotal, at step 0 and at the last step.
  read -r _ T0 lpe _ E0 < <(awk '/^ *Step/ { on = 1; next } on && NF == 5 { print; exit }' "$work/$sys.$t0.out")
  read -r _ T1 _ _ E1 < <(awk '/^ *Step/ { on = 1; next } /^Loop time/ { on = 0 } on && NF == 5 { last = $0 } END { print last }' "$work/$sys.$t0.out")
  printf '%-8s %18.6f %18.6f %10.2e %12.2f %12.2f %14.4f %14.4f\n' "$sys" "$cpe" "$lpe" \
    "$(awk -v a="$cpe" -v b="$lpe" 'BEGIN { d = a - b; if (d < 0) d = -d; m = b < 0 ? -b : b; print (m > 0) ? d / m : d }')" \
    "$T0" "$T1" "$E0" "$E1"
done
