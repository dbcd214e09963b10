// The tests' headers: the core's and Qt Test (precompiled header).
#pragma once
#include "core.h"

#include <QTemporaryDir>
#include <QtTest>
