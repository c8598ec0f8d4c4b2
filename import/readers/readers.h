#pragma once

#include "import/export_reader.h"

// One reader per exporter, each a small type of its own file; formats.cpp lists them.
namespace importer::readers {

const ExportReader& tessarine();
const ExportReader& chrome();
const ExportReader& firefox();
const ExportReader& apple();
const ExportReader& bitwarden_csv();
const ExportReader& proton_pass();
const ExportReader& one_password();
const ExportReader& lastpass();
const ExportReader& keepassxc_csv();
const ExportReader& keepassxc_xml();
const ExportReader& bitwarden_json();
const ExportReader& proton_pass_json();
const ExportReader& one_password4();
const ExportReader& one_password7();
const ExportReader& one_password7_mac();
const ExportReader& one_password_1pux();
const ExportReader& one_password_1pif();
const ExportReader& enpass();
const ExportReader& psono();
const ExportReader& dashlane();
const ExportReader& dashlane_json();
const ExportReader& nordpass();
const ExportReader& keeper();
const ExportReader& keeper_json();
const ExportReader& roboform();
const ExportReader& keepass1();
const ExportReader& keepassx();

}  // namespace importer::readers
