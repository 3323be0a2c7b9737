# Number text and field reading benchmarks.
