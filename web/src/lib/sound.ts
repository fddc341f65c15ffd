// A short click for buttons, when the user's settings ask for sounds.

export interface SoundSettings {
  sounds?: boolean;
  volume?: number;
}

let audio: AudioContext | null = null;

export function playClickSound(event: Event, settings: SoundSettings | null | undefined): void {
  const target = event.target;
  if (!(target instanceof Element) || !target.closest('button')) return;
  if (!settings || settings.sounds !== true || !settings.volume) return;
  audio ??= new AudioContext();
  const now = audio.currentTime;
  const oscillator = audio.createOscillator();
  const gain = audio.createGain();
  oscillator.type = 'sine';
  oscillator.frequency.value = 560;
  gain.gain.setValueAtTime(0.04 * settings.volume, now);
  gain.gain.exponentialRampToValueAtTime(0.00001, now + 0.04);
  oscillator.connect(gain);
  gain.connect(audio.destination);
  oscillator.start(now);
  oscillator.stop(now + 0.04);
}
