# Sourced by the idle scripts: a host process's wakeups per thread, read from /proc.

# Each thread's context switches: "tid name voluntary all".
switches() {
    local t
    for t in /proc/"$1"/task/*; do
        local name counts
        name="$(tr ' ' '_' <"$t/comm" 2>/dev/null)" || continue
        counts="$(awk '/^voluntary_ctxt_switches/ { v = $2 } /ctxt_switches/ { n += $2 } END { print v + 0, n + 0 }' "$t/status" 2>/dev/null)" || continue
        echo "${t##*/} $name $counts"
    done
}

# Prints the whole process's and each thread name's wakeups per second between two `switches`
# readings taken SECONDS apart: wakeupsBetween BEFORE AFTER SECONDS.
wakeupsBetween() {
    # Threads that started during the spell count from zero; ones that ended are left out.
    awk -v seconds="$3" '
        FNR == NR { wakes[$1] = $3; all[$1] = $4; next }
        {
            w = $3 - ($1 in wakes ? wakes[$1] : 0); a = $4 - ($1 in all ? all[$1] : 0)
            wakesByName[$2] += w; allByName[$2] += a; totalWakes += w; totalAll += a
        }
        END {
            printf "  whole process: %.1f wakeups/s (%.1f context switches/s)\n", totalWakes / seconds, totalAll / seconds
            for (name in wakesByName)
                if (allByName[name] > 0)
                    printf "  %-16s %7.1f/s (%.1f)\n", name, wakesByName[name] / seconds, allByName[name] / seconds | "sort -k2 -rn"
        }' <(echo "$1") <(echo "$2")
}
