// Everything of the view layer in one include.
#pragma once

#include "ui/Chart.h"
#include "ui/Color.h"
#include "ui/Environment.h"
#include "ui/Font.h"
#include "ui/Geometry.h"
#include "ui/Hosting.h"
#include "ui/Layout.h"
#include "ui/Native.h"
#include "ui/View.h"
