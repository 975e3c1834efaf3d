# The slicer's sample import and analysis.
