// SPDX-License-Identifier: MIT
#include "devices/device_explorer.h"

#include "service/debug_form.h"
#include "service/http_client.h"
#include "service/service_addresses.h"

#include <QPointer>
#include <nlohmann/json.hpp>

QCoro::Task<bool> DeviceExplorer::sendConfiguration(std::string token)
{
    // The copy is taken now, so a scan while the post is in flight changes nothing in it.
    const QList<DeviceInfo> snapshot = devices_;
    const bool sent = co_await httpPost(std::move(token), snapshot);
    co_return sent;
}

QCoro::Task<bool> DeviceExplorer::httpPost(std::string token, QList<DeviceInfo> devices)
{
    const std::optional<QUrl> url = service::strictURL(service::deviceExplorerURL());
    if (!url) {
        setLastError(QStringLiteral("URL not set"));
        co_return false;
    }

    QNetworkRequest request = service::serviceRequest(*url);
    request.setRawHeader("Content-Type", "application/json");

    std::string document;
    try {
        nlohmann::ordered_json configuration;
        configuration["token"] = token;
        configuration["devices"] = nlohmann::ordered_json::array();
        for (const DeviceInfo& info : devices)
            configuration["devices"].push_back(toJson(info));
        document = configuration.dump();
    } catch (const nlohmann::json::exception& e) {
        // A text that is no valid UTF-8 (a USB string descriptor, say) cannot be written.
        setLastError(QString::fromUtf8(e.what()));
        co_return false;
    }

    // The object may be gone when the answer comes; the console outlives it.
    QPointer<DeviceExplorer> self(this);
    platform::Console& console = console_;
    const service::HttpOutcome outcome =
        co_await service::post(request, QByteArray::fromStdString(document));

    if (!outcome.answered) {
        if (self)
            self->setLastError(outcome.errorDescription);
        co_return false;
    }
    console.out(service::debugLine(
        {"> httpPost => resp = " + outcome.responseDescription.toStdString()}));
    if (self)
        self->setLastError(QString());
    co_return true;
}
