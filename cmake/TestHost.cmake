# The command-line test host and the library the integration tests share with it.
