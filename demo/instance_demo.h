// The instance part of the demonstration (instance_demo.cpp).
#pragma once

#include "db_connection.h"

// Makes the main instance's owner QEL and a user through the SYS
// connection; false on a failure.
bool make_instance_users(DB_ConnectionRecord *sys);
// Opens and closes the installed instance as the user, printing what it
// found; false on a failure.
bool run_instance_demo(DB_ConnectionRecord *sys);
