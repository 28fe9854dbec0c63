#pragma once

// The heavy includes the updater's sources share.
#include <QCoreApplication>
#include <QDomDocument>
#include <QObject>
#include <QSettings>
#include <QString>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpDownloaderFactory.h>
