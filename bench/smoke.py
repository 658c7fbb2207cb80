"""Whether the benchmarks run in their smoke mode (bench/run.sh --smoke):
every step once, on small inputs, its figures printed but meaning nothing.
A benchmark takes its sizes and rounds through `pick`, so that the smoke
run walks the same path as the real one."""

import os

SMOKE = os.environ.get("TAVELIN_BENCH_SMOKE") == "1"


def pick(full, small):
    return small if SMOKE else full


def env_int(name, full, small):
    """An integer setting from the environment, or its default for this mode."""
    return int(os.environ.get(name, str(pick(full, small))))
