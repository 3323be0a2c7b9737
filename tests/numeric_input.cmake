# Real-field differential runs.
