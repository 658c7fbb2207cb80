// Whether the benchmarks run in their smoke mode (bench/run.sh --smoke):
// every step once, on small inputs, its figures printed but meaning
// nothing. A benchmark takes its sizes and rounds through `pick`, so that
// the smoke run walks the same path as the real one.
export const smoke = process.env.TAVELIN_BENCH_SMOKE === '1'

export const pick = (full, small) => (smoke ? small : full)
