-- The reference data of DDES736: the same rows as the CSV files of ../csv.
-- Plain SQL that runs unchanged on SQLite and PostgreSQL.

CREATE TABLE T736EREC (
  CD_EPD_RCR BIGINT NOT NULL,
  DT_REF DATE NOT NULL,
  DT_INI DATE,
  DT_FIM DATE,
  NM_FIN_EPD VARCHAR(100),
  NM_ATV_EPD VARCHAR(100),
  NM_MOD VARCHAR(100),
  NM_PRD VARCHAR(100),
  NM_VRD VARCHAR(100),
  NM_CES VARCHAR(100),
  NM_ZON VARCHAR(100),
  NM_UND_MDD VARCHAR(50),
  NM_UND_PRV VARCHAR(50),
  NM_CNS VARCHAR(100),
  CD_CDL_MAE VARCHAR(14),
  CD_TP_CUL INTEGER
);
CREATE TABLE T736UNIM (CD_UND_MDD VARCHAR(50) NOT NULL, NM_SG_UND VARCHAR(10), TP_UND_MDD VARCHAR(2));
CREATE TABLE T736TPCU (CD_TP_CUL INTEGER NOT NULL, NM_TP_CUL VARCHAR(50), DT_REF DATE NOT NULL);
CREATE TABLE T736PROM (CD_PRG INTEGER NOT NULL, CD_FIN INTEGER, NM_FIN VARCHAR(100), CD_ATV INTEGER, NM_ATV VARCHAR(100), CD_MOD INTEGER, NM_MOD VARCHAR(100));
CREATE TABLE T736TPRO (CD_PRG_CRD INTEGER NOT NULL, CD_GP_PRG INTEGER);
CREATE TABLE T736TAGP (CD_TP_AGP VARCHAR(2) NOT NULL, NM_TP_AGP VARCHAR(100));
CREATE TABLE T736TINT (CD_TP_INT INTEGER NOT NULL, NM_TP_INT VARCHAR(100));
CREATE TABLE T736GRAO (CD_GRA_SEM VARCHAR(2) NOT NULL, NM_GRA_SEM VARCHAR(100));
CREATE TABLE T736TIRR (CD_TP_IRR VARCHAR(2) NOT NULL, NM_TP_IRR VARCHAR(100));
CREATE TABLE T736TCUL (CD_CUL VARCHAR(2) NOT NULL, NM_CUL VARCHAR(100));
CREATE TABLE T736FASC (CD_FAS_CLO VARCHAR(2) NOT NULL, NM_FAS_CLO VARCHAR(100));
CREATE TABLE T736LTAS (CD_TAB INTEGER NOT NULL, DT_ULT_ATZ DATE);
CREATE TABLE T736PROE (CD_EPD_RCR BIGINT NOT NULL, CD_TP_AGP VARCHAR(2), NM_TP_AGP VARCHAR(100), CD_INT_CNS VARCHAR(2), NM_INT_CNS VARCHAR(100), CD_GRA_SEM VARCHAR(2), NM_GRA_SEM VARCHAR(100), CD_TP_IRR VARCHAR(2), NM_TP_IRR VARCHAR(100), CD_CUL_EPL VARCHAR(2), NM_CUL_EPL VARCHAR(100), CD_FAS_CLO VARCHAR(2), NM_FAS_CLO VARCHAR(100));

-- An earlier reference date: only the rows of the latest one are current.
INSERT INTO T736EREC VALUES (11010001001011, '2024-01-31', '2023-07-01', NULL, 'Custeio', 'Agrícola', 'Lavoura', 'Soja', 'Convencional', 'Safra de verão', 'Zoneado', 'Quilograma', 'Quilograma', 'Sem consórcio', NULL, 1);
INSERT INTO T736EREC VALUES (11010001001011, '2024-06-30', '2023-07-01', NULL, 'Custeio', 'Agrícola', 'Lavoura', 'Soja', 'Convencional', 'Safra de verão', 'Zoneado', 'Quilograma', 'Hectare', 'Sem consórcio', NULL, 1);
INSERT INTO T736EREC VALUES (11010001002011, '2024-06-30', '2023-07-01', '2099-12-31', 'Custeio', 'Agrícola', 'Lavoura', 'Soja', 'Transgênica', 'Safra de verão', 'Zoneado', 'Quilograma', 'Hectare', 'Sem consórcio', NULL, 1);
INSERT INTO T736EREC VALUES (11010002001011, '2024-06-30', '2023-07-01', NULL, 'Custeio', 'Agrícola', 'Lavoura', 'Milho, grão', 'Híbrido', 'Safra de verão', 'Zoneado', 'Quilograma', 'Hectare', 'Sem consórcio', NULL, 1);
INSERT INTO T736EREC VALUES (11010002001111, '2024-06-30', '2023-07-01', NULL, 'Custeio', 'Agrícola', 'Lavoura', 'Milho, grão', 'Híbrido', 'Safra de verão', 'Zoneado', 'Quilograma', 'Hectare', 'Milho com feijão', '11010002001011', 1);
INSERT INTO T736EREC VALUES (11010003001022, '2024-06-30', '2023-07-01', NULL, 'Custeio', 'Agrícola', 'Lavoura', 'Feijão', 'Carioca', 'Safra de inverno', 'Não zoneado', 'Quilograma', 'Hectare', 'Sem consórcio', NULL, 1);
INSERT INTO T736EREC VALUES (11010004001011, '2024-06-30', '2023-07-01', NULL, 'Custeio', 'Agrícola', 'Lavoura', 'Café', 'Arábica', 'Safra de verão', NULL, 'Quilograma', 'Hectare', 'Sem consórcio', NULL, 2);
INSERT INTO T736EREC VALUES (11010005001011, '2024-06-30', '2010-07-01', '2015-12-31', 'Custeio', 'Agrícola', 'Lavoura', 'Arroz', 'Sequeiro', 'Safra de verão', 'Zoneado', 'Tonelada', 'Hectare', 'Sem consórcio', NULL, 1);
INSERT INTO T736EREC VALUES (21040201000001, '2024-06-30', '2023-07-01', NULL, 'Custeio', 'Pecuária', 'Avicultura', 'Frangos de corte', 'Não se aplica', 'Não se aplica', 'Zoneado', 'Cabeça', 'Cabeça', 'Sem consórcio', NULL, 3);
INSERT INTO T736EREC VALUES (22030101000001, '2024-06-30', '2023-07-01', NULL, 'Investimento', 'Pecuária', 'Bovinocultura', 'Bovinos', 'Nelore', 'Não se aplica', 'Zoneado', 'Cabeça', 'Cabeça', 'Sem consórcio', NULL, 3);
INSERT INTO T736UNIM VALUES ('Quilograma', 'kg', '1');
INSERT INTO T736UNIM VALUES ('Tonelada', 't', '1');
INSERT INTO T736UNIM VALUES ('Hectare', 'ha', '2');
INSERT INTO T736UNIM VALUES ('Cabeça', 'cab', '3');
INSERT INTO T736TPCU VALUES (1, 'Temporária', '2024-06-30');
INSERT INTO T736TPCU VALUES (2, 'Permanente', '2024-06-30');
INSERT INTO T736TPCU VALUES (3, 'Pecuária', '2024-06-30');
INSERT INTO T736PROM VALUES (1, 1, 'Custeio', 1, 'Agrícola', 1, 'Lavoura');
INSERT INTO T736PROM VALUES (1, 2, 'Investimento', 2, 'Pecuária', 3, 'Bovinocultura');
INSERT INTO T736PROM VALUES (154, 2, 'Investimento', 1, 'Agrícola', 5, 'Máquinas e equipamentos');
INSERT INTO T736PROM VALUES (157, 1, 'Custeio', 1, 'Agrícola', 1, 'Lavoura');
INSERT INTO T736PROM VALUES (157, 1, 'Custeio', 2, 'Pecuária', 4, 'Avicultura');
INSERT INTO T736PROM VALUES (783, 1, 'Custeio', 1, 'Agrícola', 1, 'Lavoura');
INSERT INTO T736PROM VALUES (401, 1, 'Custeio', 2, 'Pecuária', 4, 'Avicultura');
INSERT INTO T736TPRO VALUES (2, 2);
INSERT INTO T736TPRO VALUES (280, 0);
INSERT INTO T736TPRO VALUES (89, 0);
INSERT INTO T736TPRO VALUES (142, 0);
INSERT INTO T736TPRO VALUES (466, 0);
INSERT INTO T736TPRO VALUES (500, 0);
INSERT INTO T736TPRO VALUES (951, 0);
INSERT INTO T736TPRO VALUES (960, 0);
INSERT INTO T736TPRO VALUES (140, 0);
INSERT INTO T736TPRO VALUES (999, 0);
INSERT INTO T736TAGP VALUES ('1', 'Agricultura');
INSERT INTO T736TAGP VALUES ('2', 'Pecuária');
INSERT INTO T736TINT VALUES (0, 'Sem integração');
INSERT INTO T736TINT VALUES (1, 'Integração lavoura-pecuária');
INSERT INTO T736TINT VALUES (2, 'Consórcio');
INSERT INTO T736GRAO VALUES ('0', 'Não se aplica');
INSERT INTO T736GRAO VALUES ('1', 'Grão');
INSERT INTO T736GRAO VALUES ('2', 'Semente');
INSERT INTO T736TIRR VALUES ('01', 'Sequeiro');
INSERT INTO T736TIRR VALUES ('02', 'Irrigado por aspersão');
INSERT INTO T736TIRR VALUES ('03', 'Irrigado por gotejamento');
INSERT INTO T736TCUL VALUES ('01', 'Plantio direto');
INSERT INTO T736TCUL VALUES ('02', 'Convencional');
INSERT INTO T736TCUL VALUES ('03', 'Orgânico');
INSERT INTO T736TCUL VALUES ('10', 'Pastagem');
INSERT INTO T736FASC VALUES ('01', 'Ciclo completo');
INSERT INTO T736FASC VALUES ('02', 'Cria');
INSERT INTO T736FASC VALUES ('03', 'Recria');
INSERT INTO T736FASC VALUES ('04', 'Engorda');
INSERT INTO T736PROE VALUES (11010001001011, '*', 'Todos', '*', 'Todos', '*', 'Todos', '*', 'Todos', '*', 'Todos', '*', 'Todos');
INSERT INTO T736PROE VALUES (11010002001011, '1', 'Agricultura', '0', 'Sem integração', '1', 'Grão', '01', 'Sequeiro', '01', 'Plantio direto', '01', 'Ciclo completo');
INSERT INTO T736PROE VALUES (11010002001011, '1', 'Agricultura', '0', 'Sem integração', '2', 'Semente', '02', 'Irrigado por aspersão', '02', 'Convencional', '01', 'Ciclo completo');
INSERT INTO T736PROE VALUES (11010002001011, '1', 'Agricultura', '0', 'Sem integração', '1', 'Grão', '01', 'Sequeiro', '01', 'Plantio direto', '01', 'Ciclo completo');
INSERT INTO T736PROE VALUES (22030101000001, '2', 'Pecuária', '*', 'Todos', '0', 'Não se aplica', '01', 'Sequeiro', '10', 'Pastagem', '02', 'Cria');
INSERT INTO T736PROE VALUES (22030101000001, '2', 'Pecuária', '*', 'Todos', '0', 'Não se aplica', '01', 'Sequeiro', '10', 'Pastagem', '04', 'Engorda');
INSERT INTO T736PROE VALUES (21040201000001, '2', 'Pecuária', '0', 'Sem integração', '0', 'Não se aplica', '01', 'Sequeiro', '10', 'Pastagem', '01', 'Ciclo completo');
INSERT INTO T736LTAS VALUES (1, '2024-01-31');
INSERT INTO T736LTAS VALUES (3, '2024-06-30');
