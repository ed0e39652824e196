// SPDX-License-Identifier: MIT
#include "engine/shared_device_list_model.h"

// Each setter stores its flag before emitting, so a directly connected slot that reads the model
// back sees the new value; both presets go through the setters and emit three signals.
SharedDeviceListModel::SharedDeviceListModel(QObject* parent) : QObject(parent) {}

void SharedDeviceListModel::setIsUploadButtonDisabled(bool value)
{
    isUploadButtonDisabled_ = value;
    Q_EMIT isUploadButtonDisabledChanged(value);
}

void SharedDeviceListModel::setLoadingInProgress(bool value)
{
    loadingInProgress_ = value;
    Q_EMIT loadingInProgressChanged(value);
}

void SharedDeviceListModel::setActionButtonsDisabled(bool value)
{
    actionButtonsDisabled_ = value;
    Q_EMIT actionButtonsDisabledChanged(value);
}

void SharedDeviceListModel::resetToIdle()
{
    setIsUploadButtonDisabled(true);
    // Once this is written, UpgradeEngine::runInProgress() is false, though a slot run from here
    // can still read actionButtonsDisabled as true.
    setLoadingInProgress(false);
    setActionButtonsDisabled(false);
}

void SharedDeviceListModel::enableUpload()
{
    setIsUploadButtonDisabled(false);
    setLoadingInProgress(false);
    setActionButtonsDisabled(false);
}
