// The window tests' headers: the windows' and Qt Test with its widget parts (precompiled header).
#pragma once
#include "widgets.h"

#include <QTemporaryDir>
#include <QtTest>
