// Release text of the database layer, so the shared library has one object
// of its own besides the subsystem archives.
extern "C" const char *DB_layer_release_text(void) { return "qeldb 1.0"; }
