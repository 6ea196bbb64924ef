// Path planning: node pool, closed set, open list, the A* planner and the path-finding commands.
#pragma once
#include "pathfind/find_path.h"
#include "pathfind/nodes.h"
#include "pathfind/planner.h"
