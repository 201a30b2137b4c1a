#include "model/Event.h"

#include <QMap>

namespace {

// Temple codes of LDS ordinances and their names; codes are stored data.
struct Temple
{
    const char* code;
    const char* name;
};

constexpr Temple kTemples[] = {
    {"ABA", "Aba Nigeria Temple"},
    {"ACCRA", "Accra Ghana Temple"},
    {"ADELA", "Adelaide Australia Temple"},
    {"ALBER", "Cardston Alberta Temple"},
    {"ALBUQ", "Albuquerque New Mexico Temple"},
    {"ANCHO", "Anchorage Alaska Temple"},
    {"APIA", "Apia Samoa Temple"},
    {"ARIZO", "Mesa Arizona Temple"},
    {"ASUNC", "Asuncion Paraguay Temple"},
    {"ATLAN", "Atlanta Georgia Temple"},
    {"BAIRE", "Buenos Aires Argentina Temple"},
    {"BILLI", "Billings Montana Temple"},
    {"BIRMI", "Birmingham Alabama Temple"},
    {"BISMA", "Bismarck North Dakota Temple"},
    {"BOGOT", "Bogota Colombia Temple"},
    {"BOISE", "Boise Idaho Temple"},
    {"BOSTO", "Boston Massachusetts Temple"},
    {"BOUNT", "Bountiful Utah Temple"},
    {"BRIGH", "Brigham City Utah Temple"},
    {"BRISB", "Brisbane Australia Temple"},
    {"BROUG", "Baton Rouge Louisiana Temple"},
    {"CALGA", "Calgary Alberta Temple"},
    {"CAMPI", "Campinas Brazil Temple"},
    {"CARAC", "Caracas Venezuela Temple"},
    {"CEBUP", "Cebu City Philippines Temple"},
    {"CHICA", "Chicago Illinois Temple"},
    {"CIUJU", "Ciudad Juarez Mexico Temple"},
    {"COCHA", "Cochabamba Bolivia Temple"},
    {"COLJU", "Colonia Juarez Chihuahua Mexico Temple"},
    {"COLSC", "Columbia South Carolina Temple"},
    {"COLUM", "Columbus Ohio Temple"},
    {"CONCE", "Concepcion Chile Temple"},
    {"COPEN", "Copenhagen Denmark Temple"},
    {"CORDO", "Cordoba Argentina Temple"},
    {"CRIVE", "Columbia River Washington Temple"},
    {"CURIT", "Curitiba Brazil Temple"},
    {"DALLA", "Dallas Texas Temple"},
    {"DENVE", "Denver Colorado Temple"},
    {"DETRO", "Detroit Michigan Temple"},
    {"DRAPE", "Draper Utah Temple"},
    {"EDMON", "Edmonton Alberta Temple"},
    {"FORTA", "Fortaleza Brazil Temple"},
    {"FORTL", "Fort Lauderdale Florida Temple"},
    {"FRANK", "Frankfurt Germany Temple"},
    {"FREIB", "Freiberg Germany Temple"},
    {"FRESN", "Fresno California Temple"},
    {"FUKUO", "Fukuoka Japan Temple"},
    {"GILAV", "The Gila Valley Arizona Temple"},
    {"GILBE", "Gilbert Arizona Temple"},
    {"GUADA", "Guadalajara Mexico Temple"},
    {"GUATE", "Guatemala City Guatemala Temple"},
    {"GUAYA", "Guayaquil Ecuador Temple"},
    {"HAGUE", "The Hague Netherlands Temple"},
    {"HALIF", "Halifax Nova Scotia Temple"},
    {"HAWAI", "Laie Hawaii Temple"},
    {"HELSI", "Helsinki Finland Temple"},
    {"HERMO", "Hermosillo Sonora Mexico Temple"},
    {"HKONG", "Hong Kong China Temple"},
    {"HOUST", "Houston Texas Temple"},
    {"IFALL", "Idaho Falls Idaho Temple"},
    {"JOHAN", "Johannesburg South Africa Temple"},
    {"JRIVE", "Jordan River Utah Temple"},
    {"KANSA", "Kansas City Missouri Temple"},
    {"KONA", "Kona Hawaii Temple"},
    {"KYIV", "Kyiv Ukraine Temple"},
    {"LANGE", "Los Angeles California Temple"},
    {"LIMA", "Lima Peru Temple"},
    {"LOGAN", "Logan Utah Temple"},
    {"LONDO", "London England Temple"},
    {"LOUIS", "Louisville Kentucky Temple"},
    {"LUBBO", "Lubbock Texas Temple"},
    {"LVEGA", "Las Vegas Nevada Temple"},
    {"MADRI", "Madrid Spain Temple"},
    {"MANAU", "Manaus Brazil Temple"},
    {"MANHA", "Manhattan New York Temple"},
    {"MANIL", "Manila Philippines Temple"},
    {"MANTI", "Manti Utah Temple"},
    {"MEDFO", "Medford Oregon Temple"},
    {"MELBO", "Melbourne Australia Temple"},
    {"MEMPH", "Memphis Tennessee Temple"},
    {"MERID", "Merida Mexico Temple"},
    {"MEXIC", "Mexico City Mexico Temple"},
    {"MNTVD", "Montevideo Uruguay Temple"},
    {"MONTE", "Monterrey Mexico Temple"},
    {"MONTI", "Monticello Utah Temple"},
    {"MONTR", "Montreal Quebec Temple"},
    {"MTIMP", "Mount Timpanogos Utah Temple"},
    {"NASHV", "Nashville Tennessee Temple"},
    {"NAUV2", "Nauvoo Illinois Temple"},
    {"NBEAC", "Newport Beach California Temple"},
    {"NUKUA", "Nuku'alofa Tonga Temple"},
    {"NZEAL", "Hamilton New Zealand Temple"},
    {"OAKLA", "Oakland California Temple"},
    {"OAXAC", "Oaxaca Mexico Temple"},
    {"OGDEN", "Ogden Utah Temple"},
    {"OKLAH", "Oklahoma City Oklahoma Temple"},
    {"OQUIR", "Oquirrh Mountain Utah Temple"},
    {"ORLAN", "Orlando Florida Temple"},
    {"PALEG", "Porto Alegre Brazil Temple"},
    {"PALMY", "Palmyra New York Temple"},
    {"PANAM", "Panama City Panama Temple"},
    {"PAPEE", "Papeete Tahiti Temple"},
    {"PAYSO", "Payson Utah Temple"},
    {"PERTH", "Perth Australia Temple"},
    {"PHILA", "Philadelphia Pennsylvania Temple"},
    {"PHOEN", "Phoenix Arizona Temple"},
    {"PORTL", "Portland Oregon Temple"},
    {"PREST", "Preston England Temple"},
    {"PROVO", "Provo Utah Temple"},
    {"QUETZ", "Quetzaltenango Guatemala Temple"},
    {"RALEI", "Raleigh North Carolina Temple"},
    {"RECIF", "Recife Brazil Temple"},
    {"REDLA", "Redlands California Temple"},
    {"REGIN", "Regina Saskatchewan Temple"},
    {"RENO", "Reno Nevada Temple"},
    {"REXBU", "Rexburg Idaho Temple"},
    {"ROMEI", "Rome Italy Temple"},
    {"SACRA", "Sacramento California Temple"},
    {"SANSA", "San Salvador El Salvador Temple"},
    {"SANTI", "Santiago Chile Temple"},
    {"SANTO", "San Antonio Texas Temple"},
    {"SAPPO", "Sapporo Japan Temple"},
    {"SDIEG", "San Diego California Temple"},
    {"SDOMI", "Santo Domingo Dominican Republic Temple"},
    {"SEATT", "Seattle Washington Temple"},
    {"SEOUL", "Seoul Korea Temple"},
    {"SGEOR", "St. George Utah Temple"},
    {"SJOSE", "San Jose Costa Rica Temple"},
    {"SLAKE", "Salt Lake Temple"},
    {"SLOUI", "St. Louis Missouri Temple"},
    {"SNOWF", "Snowflake Arizona Temple"},
    {"SPAUL", "Sao Paulo Brazil Temple"},
    {"SPMIN", "St. Paul Minnesota Temple"},
    {"SPOKA", "Spokane Washington Temple"},
    {"STOCK", "Stockholm Sweden Temple"},
    {"SUVA", "Suva Fiji Temple"},
    {"SWISS", "Bern Switzerland Temple"},
    {"SYDNE", "Sydney Australia Temple"},
    {"TAIPE", "Taipei Taiwan Temple"},
    {"TAMPI", "Tampico Mexico Temple"},
    {"TEGUC", "Tegucigalpa Honduras Temple"},
    {"TGUTI", "Tuxtla Gutierrez Mexico Temple"},
    {"TOKYO", "Tokyo Japan Temple"},
    {"TORON", "Toronto Ontario Temple"},
    {"TRUJI", "Trujillo Peru Temple"},
    {"TWINF", "Twin Falls Idaho Temple"},
    {"VANCO", "Vancouver British Columbia Temple"},
    {"VERAC", "Veracruz Mexico Temple"},
    {"VERNA", "Vernal Utah Temple"},
    {"VILLA", "Villahermosa Mexico Temple"},
    {"WASHI", "Washington D.C. Temple"},
    {"WINTE", "Winter Quarters Nebraska Temple"},
};

struct TempleTables
{
    QMap<QString, QString> codesToNames;
    QHash<QString, QString> namesToCodes;
    QStringList sortedCodes;
};

const TempleTables& tables()
{
    static const TempleTables t = [] {
        TempleTables built;
        for (const Temple& temple : kTemples) {
            const QString code = QLatin1String(temple.code);
            const QString name = QString::fromUtf8(temple.name);
            built.codesToNames.insert(code, name);
            built.namesToCodes.insert(name, code);
        }
        built.sortedCodes = built.codesToNames.keys();
        return built;
    }();
    return t;
}

} // namespace

QStringList Event::ldsTempleCodes()
{
    return tables().sortedCodes;
}

QString Event::ldsTempleNameForTempleCode(const QString& code)
{
    return tables().codesToNames.value(code.toUpper());
}
