# Rendering sweeps (see rendering_test.cpp for the tables).
