# The instrument "Vantor Slicer": its libraries and its bundle.
