// The instance part of the demonstration (instance_demo.cpp).
#pragma once

#include "db_connection.h"

// Makes the main repository and a user through the SYS connection, opens
// and closes the instance, printing what it found; false on a failure.
bool run_instance_demo(DB_ConnectionRecord *sys);
