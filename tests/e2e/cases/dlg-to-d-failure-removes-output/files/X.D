written by an earlier run
