#include "mailer/mailerconfig.h"

void WriteMailerConfig(BoxConfig& cfg) { (void)cfg; }
