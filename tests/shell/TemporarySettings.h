#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include "ui/Hosting.h"

namespace orvel {

// Points the user's settings at a fresh folder for each test, on a running application.
class TemporarySettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.path());
        // Where Orvel itself reads and writes them; the toolkit's settings above write the
        // same file, so tests may store values either way.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    }

    QTemporaryDir dir_;
};

}  // namespace orvel
