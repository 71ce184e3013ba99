/*
 * Stores the given path and leaves the name empty; no database is opened.
 */
#include "storage/DatabaseManager.h"

#include <utility>

DatabaseManager::DatabaseManager(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}
