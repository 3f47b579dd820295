// Tests of the script reader.
