# Unit and integration tests.
